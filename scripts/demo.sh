#!/usr/bin/env bash
# Builds natively and shows the package tool on a small sample client:
# packs build/demo/client into build/demo/client.spl, signed with the demo
# publisher key in build/demo-key (made on the first run), and lists it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/native"
DEMO="$ROOT/build/demo"

cmake -S "$ROOT" -B "$BUILD" -G Ninja
cmake --build "$BUILD" -j "$(nproc)"

SPLTOOL=""
for candidate in "$BUILD/tools/spltool/spltool" "$BUILD/tools/spltool"; do
  if [ -f "$candidate" ] && [ -x "$candidate" ]; then SPLTOOL="$candidate"; break; fi
done
if [ -z "$SPLTOOL" ]; then
  echo "demo: spltool has not been built yet; nothing more to show"
  exit 0
fi

rm -rf "$DEMO"
mkdir -p "$DEMO/client/data/maps" "$DEMO/client/Log"
printf 'version=1.0.3\n' > "$DEMO/client/version.txt"
printf '[Launcher]\nLanguage=zh-CN\n' > "$DEMO/client/data/client.ini"
# Compressible and incompressible contents, so both kinds of entry appear.
for i in $(seq 1 2000); do echo "tile $i grass grass water grass"; done > "$DEMO/client/data/maps/field.map"
head -c 65536 /dev/urandom > "$DEMO/client/data/textures.pak"
# Large enough for the update's progress line to be seen.
head -c $((48 << 20)) /dev/urandom > "$DEMO/client/data/music.pak"

# The demo publisher's key pair outlives the demo folder, as a real
# publisher's key outlives every release.
KEYS="$ROOT/build/demo-key"
if [ ! -f "$KEYS/publisher.key" ]; then
  mkdir -p "$KEYS"
  echo "demo: making the demo publisher key pair in $KEYS"
  "$SPLTOOL" keygen "$KEYS/publisher.key" "$KEYS/publisher.pub"
fi
PUBLIC_KEY="$(cat "$KEYS/publisher.pub")"

echo "demo: packing $DEMO/client, signed"
"$SPLTOOL" pack "$DEMO/client" "$DEMO/client.spl" --sign "$KEYS/publisher.key" \
  --serial "$(date -u +%Y%m%d%H%M)" --expires "$(date -u -d '+30 days' +%Y-%m-%d)"
echo "demo: listing $DEMO/client.spl"
"$SPLTOOL" list "$DEMO/client.spl"
echo "demo: verifying $DEMO/client.spl with the public key"
"$SPLTOOL" verify "$DEMO/client.spl" --key "$KEYS/publisher.pub"

# A real update: nginx on loopback serves the package where the updater looks
# for it, and the console updater, built with the demo public key so that it
# installs only packages signed with it, brings a fresh folder up to date.
SIGNED_BUILD="$ROOT/build/demo-signed"
echo "demo: building the console updater with the demo public key"
cmake -S "$ROOT" -B "$SIGNED_BUILD" -G Ninja -DAUTOUPDATE_PUBLIC_KEY="$PUBLIC_KEY" \
  -DAU_BUILD_TESTS=OFF -DAU_BUILD_BENCH=OFF >/dev/null
cmake --build "$SIGNED_BUILD" -j "$(nproc)" --target autoupdate
AUTOUPDATE="$SIGNED_BUILD/tools/autoupdate/autoupdate"
if [ ! -x "$AUTOUPDATE" ] || [ ! -x /usr/sbin/nginx ]; then
  echo "demo: autoupdate or nginx is missing; no update to show"
  exit 0
fi
WWW="$DEMO/www"
mkdir -p "$WWW/kwrt/update"
cp "$DEMO/client.spl" "$WWW/kwrt/update/RezovaZOZiraZozevOVire.zod"
PORT="$("$ROOT/scripts/real_server.sh" free-port)"
export WORKDIR="$DEMO/nginx"
"$ROOT/scripts/serve_nginx.sh" "$WWW" "$PORT" >/dev/null
trap '"$ROOT/scripts/serve_nginx.sh" "$WWW" "$PORT" stop >/dev/null 2>&1 || true' EXIT
SERVER="127.0.0.1:$PORT/kwrt/update"
INSTALL="$DEMO/installed"

echo "demo: nginx serves http://$SERVER/RezovaZOZiraZozevOVire.zod"
echo "demo: updating the empty folder $INSTALL"
"$AUTOUPDATE" --server "$SERVER" --folder "$INSTALL"
echo "demo: installed files (size, last-write time, name):"
(cd "$INSTALL" && find . -type f ! -path './Log/*' ! -name AutoUpdate.cfg -printf '%10s  %TY-%Tm-%Td %TH:%TM:%TS  %P\n' | sort -k4)
same=yes
while IFS= read -r -d '' f; do
  rel="${f#"$DEMO/client/"}"
  if ! cmp -s "$f" "$INSTALL/$rel" || [ "$(stat -c %Y "$f")" != "$(stat -c %Y "$INSTALL/$rel")" ]; then
    echo "demo: $rel differs"; same=no
  fi
done < <(find "$DEMO/client" -type f -print0)
[ "$same" = yes ] && echo "demo: every file matches the client folder, bytes and times"

echo "demo: changing one file and running again: only that file is fetched"
printf 'version=1.0.4\n' > "$INSTALL/version.txt"
"$AUTOUPDATE" --server "$SERVER" --folder "$INSTALL"
echo "demo: and once more: nothing to fetch"
"$AUTOUPDATE" --server "$SERVER" --folder "$INSTALL"
echo "demo: the last run's lines in the update log ($INSTALL/Log):"
grep -v '^$' "$INSTALL"/Log/*DownloadHeader.txt | grep -v ':DownloadHeader start\|:Connect(\|:start:' | tail -8

echo "demo: the same client packed without a signature is refused before any file is fetched:"
"$SPLTOOL" pack "$DEMO/client" "$WWW/kwrt/update/RezovaZOZiraZozevOVire.zod" >/dev/null
"$AUTOUPDATE" --server "$SERVER" --folder "$DEMO/unsigned" || echo "demo: exit status $? (the server gave no usable package)"
grep -v '^$' "$DEMO"/unsigned/Log/*DownloadHeader.txt | tail -1
cp "$DEMO/client.spl" "$WWW/kwrt/update/RezovaZOZiraZozevOVire.zod"

# The Windows updater itself, AutoUpdate.exe under Wine, from the same server.
AUTOUPDATE_PUBLIC_KEY="$PUBLIC_KEY" "$ROOT/scripts/demo_windows.sh" "$SERVER" "$DEMO/windows" || echo "demo: the Windows demo did not complete"
