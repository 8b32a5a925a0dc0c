#!/bin/bash
# Full updates with the console updater (autoupdate) against nginx on
# loopback, side by side with peer programs doing the same job, run
# alternately so that both see the same machine load:
#   large   1 GiB in 16 stored files of 64 MiB into an empty folder,
#           against `aria2c -x4 -s4` downloading the package file to disk
#           and `md5sum` over the 16 files;
#   small   5,000 files of 1 to 64 KiB (half text, half random) into an
#           empty folder, against `curl --parallel --parallel-max 4`
#           fetching the same 5,000 files to disk from the same server;
#   current the same 5,000 files again, already up to date, against
#           `md5sum` over them;
#   memory  peak resident memory of a package of 2 GiB - 1 byte (the
#           largest package 32-bit offsets can address) next to the 1 GiB one.
# Prints every run, the medians, the median of the per-round ratios (each
# round runs the updater and its peers back to back) and the peak memory, and
# exits 1 when a target is missed:
#   large:   updater <= aria2c, updater <= 1.5 x md5sum
#   small:   updater <= 1.5 x curl
#   current: updater <= 1.25 x md5sum
#   memory:  peak RSS < 256 MiB in every updater run
#
#   bench/run_update_bench.sh [BUILD_DIR] [all|large|small|memory]
# BUILD_DIR defaults to build-bench; it must hold tools/autoupdate/autoupdate
# and tools/spltool/spltool from a native build without sanitizers.
# ROUNDS_LARGE (default 3) and ROUNDS_SMALL (default 5) set the rounds.
# Every program run is bounded by a 300 s time-out.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
only=${2:-all}
rounds_large=${ROUNDS_LARGE:-3}
rounds_small=${ROUNDS_SMALL:-5}
autoupdate="$build/tools/autoupdate/autoupdate"
spltool="$build/tools/spltool/spltool"
for p in "$autoupdate" "$spltool"; do
  [ -x "$p" ] || { echo "no $p: build the autoupdate and spltool targets first" >&2; exit 1; }
done

# The peers and the timing tool are Debian packages (scripts/setup.sh
# installs them too).
missing=()
command -v aria2c >/dev/null || missing+=(aria2)
command -v curl >/dev/null || missing+=(curl)
command -v md5sum >/dev/null || missing+=(coreutils)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
# curl learned --parallel in 7.66.
curl --help all 2>/dev/null | grep -q -- --parallel-max || { echo "curl without --parallel" >&2; exit 1; }

work=$(mktemp -d /tmp/au-updbench-XXXXXX)
cleanup() {
  "$here/scripts/real_server.sh" stop nginx "$work/nginx" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
pkg=kwrt/update/RezovaZOZiraZozevOVire.zod
want() { [ "$only" = all ] || [ "$only" = "$1" ]; }

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# ------------------------------------------------------------ preparation
echo "preparing packages (load average $(loadavg))"
if want large || want memory; then
  mkdir -p "$work/large/data" "$work/doc/large/kwrt/update"
  for i in $(seq -w 1 16); do
    head -c $((64 << 20)) /dev/urandom >"$work/large/data/pack$i.pak"
  done
  # Random data never shrinks: store it rather than trying zlib on 1 GiB.
  "$spltool" pack "$work/large" "$work/doc/large/$pkg" --store >/dev/null
fi
if want memory; then
  # 32 files: the 16 above twice (hard links), the last one cut so that the
  # package is exactly 2^31 - 1 bytes: 20 header bytes, and per entry a
  # 32-byte entry header and a 48-byte index record plus its 16-byte name.
  mkdir -p "$work/huge/data" "$work/doc/huge/kwrt/update"
  for i in $(seq 1 31); do
    src=$(printf '%s/large/data/pack%02d.pak' "$work" $(( (i - 1) % 16 + 1 )))
    ln "$src" "$(printf '%s/huge/data/pack%02d.pak' "$work" "$i")"
  done
  last=$(( 2147483647 - 20 - 32 * (32 + 48 + 16) - 31 * (64 << 20) ))
  head -c "$last" "$work/large/data/pack01.pak" >"$work/huge/data/pack32.pak"
  "$spltool" pack "$work/huge" "$work/doc/huge/$pkg" --store >/dev/null
  echo "2 GiB package: $(stat -c %s "$work/doc/huge/$pkg") bytes"
fi
if want small; then
  mkdir -p "$work/small" "$work/doc/small/kwrt/update"
  python3 - "$work/small" <<'PY'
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
  "$spltool" pack "$work/small" "$work/doc/small/$pkg" >/dev/null
  # The same files as plain documents for curl, and its list of transfers.
  cp -al "$work/small" "$work/doc/files"
fi
chmod -R a+rX "$work/doc"

port=$("$here/scripts/real_server.sh" free-port)
"$here/scripts/real_server.sh" start nginx "$work/nginx" "$work/doc" "$port" >/dev/null
echo "nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*nginx\///') on 127.0.0.1:$port; $(nproc) cores;" \
  "aria2c $(aria2c --version | head -1 | awk '{print $3}'), curl $(curl --version | head -1 | awk '{print $2}')"

if want small; then
  (cd "$work/small" && find . -type f | sort) | while read -r f; do
    f=${f#./}
    printf 'url = "http://127.0.0.1:%s/files/%s"\noutput = "%s/curl-out/%s"\n' "$port" "$f" "$work" "$f"
  done >"$work/curl.cfg"
fi

# ------------------------------------------------------------ measuring
# measure LABEL COMMAND...: runs the command with a 300 s bound; appends
# "LABEL seconds rss_kib status" to $work/results and prints the line.
measure() {
  local label=$1 start end status rss
  shift
  start=$(date +%s%N)
  set +e
  /usr/bin/time -f '%M' -o "$work/rss" timeout 300 "$@" >/dev/null 2>"$work/err"
  status=$?
  set -e
  end=$(date +%s%N)
  rss=$(tail -1 "$work/rss")
  [[ $rss =~ ^[0-9]+$ ]] || rss=0
  echo "$label $(( (end - start) / 1000 )) $rss $status" >>"$work/results"
  awk -v l="$label" -v us=$(( (end - start) / 1000 )) -v r="$rss" -v s="$status" -v ld="$(loadavg)" \
    'BEGIN { printf "  %-16s %8.3f s %8.1f MiB  exit %d   load %s\n", l, us / 1e6, r / 1024, s, ld }'
  if [ "$status" != 0 ]; then sed 's/^/    /' "$work/err" | tail -3; fi
  return 0
}

# updater LABEL SERVER_PATH FOLDER: one measured update.
updater() {
  measure "$1" "$autoupdate" --server "127.0.0.1:$port/$2/kwrt/update" --folder "$3"
}

# Output of one run is removed outside the timing; sync keeps the write-back
# of one run from landing in the next.
fresh() { rm -rf "$@"; sync; }

if want large; then
  echo "large: 1 GiB, 16 stored files of 64 MiB, into an empty folder"
  cat "$work/doc/large/$pkg" >/dev/null
  for r in $(seq 1 "$rounds_large"); do
    fresh "$work/install-large" "$work/aria"
    updater large.updater large "$work/install-large"
    fresh "$work/install-large"
    measure large.aria2c aria2c -q -x4 -s4 -d "$work/aria" -o package.zod \
      "http://127.0.0.1:$port/large/$pkg"
    fresh "$work/aria"
    measure large.md5sum md5sum "$work"/large/data/pack*.pak
  done
  fresh "$work/install-large" "$work/aria"
fi

if want memory; then
  echo "memory: package of 2 GiB - 1 byte, into an empty folder"
  cat "$work/doc/huge/$pkg" >/dev/null
  fresh "$work/install-huge"
  updater huge.updater huge "$work/install-huge"
  fresh "$work/install-huge"
  if ! want large; then
    updater large.updater large "$work/install-large"
    fresh "$work/install-large"
  fi
fi

if want small; then
  echo "small: 5,000 files of 1 to 64 KiB, into an empty folder; then up to date"
  cat "$work/doc/small/$pkg" >/dev/null
  mapfile -t installed < <(cd "$work/small" && find . -type f | sort | sed "s|^\.|$work/install-small|")
  for r in $(seq 1 "$rounds_small"); do
    fresh "$work/install-small" "$work/curl-out"
    updater small.updater small "$work/install-small"
    measure small.curl curl -s -f --create-dirs --parallel --parallel-max 4 -K "$work/curl.cfg"
    fresh "$work/curl-out"
    updater current.updater small "$work/install-small"
    measure current.md5sum md5sum "${installed[@]}"
  done
fi

# ------------------------------------------------------------ summary
echo
python3 - "$work/results" "$rounds_large" "$rounds_small" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
runs = {}
for label, us, rss, status in rows:
    runs.setdefault(label, []).append((int(us) / 1e6, int(rss) / 1024, int(status)))
failed = []
def med(label):
    return statistics.median(t for t, _, _ in runs[label])
print("%-18s %5s %10s %10s %10s %12s" % ("run", "n", "median s", "min s", "max s", "peak RSS MiB"))
for label in sorted(runs):
    ts = [t for t, _, _ in runs[label]]
    print("%-18s %5d %10.3f %10.3f %10.3f %12.1f" % (label, len(ts), med(label), min(ts), max(ts),
                                                     max(r for _, r, _ in runs[label])))
    if any(s != 0 for _, _, s in runs[label]):
        failed.append("%s: a run failed" % label)
print()
print("%-36s %8s %8s %8s  %s" % ("target", "ratio", "limit", "medians", ""))
def ratio(ours, peer, limit):
    if ours not in runs or peer not in runs:
        return
    # Rounds ran the updater and its peers back to back: the ratio of each
    # round, then their median, cancels most of the load the machine had.
    pairs = [a[0] / b[0] for a, b in zip(runs[ours], runs[peer])]
    r = statistics.median(pairs)
    ok = r <= limit
    print("%-36s %8.2f %8.2f %8.2f  %s" % (ours + " / " + peer, r, limit, med(ours) / med(peer),
                                          "ok" if ok else "MISSED"))
    if not ok:
        failed.append("%s / %s = %.2f > %.2f" % (ours, peer, r, limit))
ratio("large.updater", "large.aria2c", 1.0)
ratio("large.updater", "large.md5sum", 1.5)
ratio("small.updater", "small.curl", 1.5)
ratio("current.updater", "current.md5sum", 1.25)
for label in sorted(runs):
    if label.endswith(".updater"):
        peak = max(r for _, r, _ in runs[label])
        ok = peak < 256
        print("%-36s %8.1f %8d %8s  %s" % ("peak RSS MiB " + label, peak, 256, "", "ok" if ok else "MISSED"))
        if not ok:
            failed.append("%s peak RSS %.1f MiB" % (label, peak))
if failed:
    print("\nmissed: " + "; ".join(failed))
    sys.exit(1)
PY
