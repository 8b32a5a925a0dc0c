#!/usr/bin/env bash
# The Windows updater under Wine: builds AutoUpdate.exe with SERVER as its
# built-in update server, installs it with Util.dll and the stand-in login
# manager into a fresh Wine prefix under DEMODIR, runs it on your display (or
# a virtual one when there is none) and shows what happened.
#
#   demo_windows.sh SERVER DEMODIR     # SERVER: 127.0.0.1:PORT/kwrt/update
#
# The package must already be served at http://SERVER/RezovaZOZiraZozevOVire.zod
# (scripts/demo.sh does that with nginx). With AUTOUPDATE_PUBLIC_KEY set in
# the environment the updater is built with that publisher key and installs
# only packages signed with it.
set -euo pipefail
SERVER=${1:?usage: demo_windows.sh SERVER DEMODIR}
DEMO=${2:?usage: demo_windows.sh SERVER DEMODIR}
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/win-demo"

case "$SERVER" in
  127.0.0.1:*/kwrt/update) ;;
  *) echo "demo: the Windows demo only runs against a loopback server, not '$SERVER'" >&2; exit 1 ;;
esac
for tool in x86_64-w64-mingw32-g++-posix wine import; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is missing; no Windows demo (run scripts/setup.sh)"; exit 0; }
done

echo "demo: building AutoUpdate.exe for $SERVER"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DAUTOUPDATE_SERVER="$SERVER" -DAUTOUPDATE_PUBLIC_KEY="${AUTOUPDATE_PUBLIC_KEY:-}" \
  -DAU_BUILD_TESTS=OFF -DAU_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target AutoUpdate Util ZIZovovEzizidi

rm -rf "$DEMO"
mkdir -p "$DEMO"
DEMO=$(cd "$DEMO" && pwd)
. "$ROOT/scripts/wine_env.sh"
au_wine_env "$DEMO" "$DEMO/prefix"

AU_XVFB_PID=""
cleanup() {
  wenv wineserver -k 2>/dev/null || true
  if [ -n "$AU_XVFB_PID" ]; then kill "$AU_XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null && xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "demo: the window shows on your display $DISPLAY"
else
  au_start_xvfb "$DEMO/xvfb.log" || { echo "demo: Xvfb did not start" >&2; exit 1; }
  echo "demo: no display; the window shows on the virtual display $DISPLAY"
fi

echo "demo: making the Wine prefix $WINEPREFIX"
au_wine_prefix
INSTALL_WIN='C:\Program Files (x86)\ZorvelMini'
INSTALL="$WINEPREFIX/drive_c/Program Files (x86)/ZorvelMini"
mkdir -p "$INSTALL"
cp "$BUILD/app/AutoUpdate.exe" "$BUILD/app/Util.dll" "$BUILD/app/ZIZovovEzizidi.bin" "$INSTALL/"
w reg add 'HKCU\Software\ZorMini' /v InstallPath /t REG_SZ /d "$INSTALL_WIN" /f >/dev/null 2>&1

echo "demo: running $INSTALL_WIN\\AutoUpdate.exe"
(cd "$DEMO" && exec env ${AU_WINE_LOCPATH:+LOCPATH=$AU_WINE_LOCPATH} LC_ALL=$AU_WINE_LOCALE \
   wine "$INSTALL_WIN\\AutoUpdate.exe" >"$DEMO/AutoUpdate.out" 2>&1) &
PID=$!
SHOT="$DEMO/screenshot.png"
# The log appears once the window's set-up has run; the window is up a
# moment later and stays while the package downloads.
for _ in $(seq 300); do
  compgen -G "$INSTALL/Log/* DownloadHeader.txt" >/dev/null && break
  sleep 0.1
done
sleep 1
import -window root "$SHOT" 2>/dev/null || SHOT=""
for _ in $(seq 1200); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$PID" 2>/dev/null; then
  echo "demo: the updater is still running after two minutes; stopping it"
  kill "$PID" 2>/dev/null || true
fi

echo
echo "demo: the install folder $INSTALL:"
(cd "$INSTALL" && find . -type f -printf '%10s  %TY-%Tm-%Td %TH:%TM  %P\n' | sort -k4)
echo
echo "demo: LastConfig.ini:"
iconv -f gbk -t utf-8 "$INSTALL/LastConfig.ini" | tr -d '\r' | sed 's/^/    /' || true
echo
echo "demo: the update log (Log/*DownloadHeader.txt, GBK shown as UTF-8):"
iconv -f gbk -t utf-8 "$INSTALL"/Log/*DownloadHeader.txt | tr -d '\r' | grep -v '^$' |
  grep -v ':DownloadHeader start\|:Connect(\|:start:' | tail -12 | sed 's/^/    /' || true
echo
if [ -f "$INSTALL/LoginManagerStarts.txt" ]; then
  echo "demo: the login manager was started (time|working folder|command line):"
  tr -d '\r' <"$INSTALL/LoginManagerStarts.txt" | sed 's/^/    /'
else
  echo "demo: the login manager was not started (did the update fail? see the log above)"
fi
DESKTOP=$(find -L "$WINEPREFIX/drive_c/users" -maxdepth 3 -name Veltrane.lnk 2>/dev/null | head -1)
[ -n "$DESKTOP" ] && echo "demo: desktop shortcut: $DESKTOP"
[ -n "$SHOT" ] && echo "demo: screenshot of the window: $SHOT"
exit 0
