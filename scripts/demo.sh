#!/usr/bin/env bash
# Builds natively and shows the package tool on a small sample client:
# packs build/demo/client into build/demo/client.spl and lists it.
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

echo "demo: packing $DEMO/client"
"$SPLTOOL" pack "$DEMO/client" "$DEMO/client.spl"
echo "demo: listing $DEMO/client.spl"
"$SPLTOOL" list "$DEMO/client.spl"
echo "demo: verifying $DEMO/client.spl"
"$SPLTOOL" verify "$DEMO/client.spl"
