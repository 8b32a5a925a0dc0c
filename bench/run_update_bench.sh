#!/bin/bash
# Full updates with the console updater (autoupdate) against nginx on
# loopback, each into its own folder:
#   (a) a package of 1 GiB of large files, into an empty folder;
#   (b) 5,000 files of 1 to 64 KiB, into an empty folder;
#   (c) the same 5,000 files again, already up to date.
# Prints wall time, MB/s, files per second and peak memory of each run.
#   bench/run_update_bench.sh [BUILD_DIR] [all|large|small]
# BUILD_DIR defaults to build-bench; it must hold tools/autoupdate/autoupdate
# and tools/spltool/spltool from a native build without sanitizers.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
only=${2:-all}
autoupdate="$build/tools/autoupdate/autoupdate"
spltool="$build/tools/spltool/spltool"
for p in "$autoupdate" "$spltool"; do
  [ -x "$p" ] || { echo "no $p: build the autoupdate and spltool targets first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

work=$(mktemp -d /tmp/au-updbench-XXXXXX)
cleanup() {
  "$here/scripts/real_server.sh" stop nginx "$work/nginx" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
pkg=kwrt/update/RezovaZOZiraZozevOVire.zod
mkdir -p "$work/large/data" "$work/small" "$work/doc/large/kwrt/update" "$work/doc/small/kwrt/update"

echo "preparing: 16 files of 64 MiB (random) and 5,000 files of 1 to 64 KiB (half text, half random)"
if [ "$only" != small ]; then
  for i in $(seq -w 1 16); do
    head -c $((64 << 20)) /dev/urandom >"$work/large/data/pack$i.pak"
  done
  # Random data never shrinks: store it rather than trying zlib on 1 GiB.
  "$spltool" pack "$work/large" "$work/doc/large/$pkg" --store >/dev/null
fi
[ "$only" != large ] && python3 - "$work/small" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(5000)
words = [b"sword ", b"shield ", b"potion ", b"map\n", b"quest ", b"npc "]
for i in range(5000):
    folder = os.path.join(root, "f%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 65536)
    if i % 2:
        data = os.urandom(size)
    else:
        data = b"".join(rng.choice(words) for _ in range(size // 4 + 1))[:size]
    with open(os.path.join(folder, "file%04d.dat" % i), "wb") as f:
        f.write(data)
PY
[ "$only" != large ] && "$spltool" pack "$work/small" "$work/doc/small/$pkg" >/dev/null
chmod -R a+rX "$work/doc"

port=$("$here/scripts/real_server.sh" free-port)
"$here/scripts/real_server.sh" start nginx "$work/nginx" "$work/doc" "$port" >/dev/null
echo "nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*nginx\///') on 127.0.0.1:$port; $(nproc) cores"
printf '%-34s %9s %10s %10s %12s  %s\n' "run" "wall s" "MB/s" "files/s" "peak RSS MiB" "exit"

# run LABEL SOURCE SERVER_PATH FOLDER
run() {
  local label=$1 source=$2 path=$3 folder=$4
  local bytes files start end status
  bytes=$(du -sb --apparent-size "$source" | cut -f1)
  files=$(find "$source" -type f | wc -l)
  start=$(date +%s%N)
  set +e
  /usr/bin/time -f '%M' -o "$work/rss" timeout 300 \
    "$autoupdate" --server "127.0.0.1:$port/$path/kwrt/update" --folder "$folder" 2>"$work/err"
  status=$?
  set -e
  end=$(date +%s%N)
  awk -v l="$label" -v ns=$((end - start)) -v b="$bytes" -v f="$files" -v rss="$(tail -1 "$work/rss")" -v st="$status" \
    'BEGIN { s = ns / 1e9; printf "%-34s %9.2f %10.1f %10.0f %12.1f  %d\n", l, s, b / 1e6 / s, f / s, rss / 1024, st }'
  sed 's/^/    /' "$work/err" | tail -1
}

if [ "$only" != small ]; then
  run "(a) 1 GiB, 16 large files, empty" "$work/large" large "$work/install-large"
  rm -rf "$work/install-large"
fi
if [ "$only" != large ]; then
  run "(b) 5,000 small files, empty" "$work/small" small "$work/install-small"
  run "(c) 5,000 small files, up to date" "$work/small" small "$work/install-small"
fi
