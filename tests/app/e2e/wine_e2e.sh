#!/bin/bash
# End-to-end run of AutoUpdate.exe under Wine, on a virtual X display, against
# nginx on loopback serving a package made by spltool.
#
#   wine_e2e.sh WORKDIR
#
# Everything it needs comes from the environment (the CTest registration sets
# it): AU_EXE, AU_UTIL_DLL, AU_HOLD_UTIL_DLL, AU_LOGIN_STANDIN, AU_CLOSE_WINDOW,
# AU_CFG_DUMP, AU_SPLTOOL (a native spltool, or spltool.exe run under Wine),
# AU_SERVER (the AUTOUPDATE_SERVER the executable was built with: a loopback
# host:port/kwrt/update), AU_LAN_ADDRESS, AU_LOGIN_IP, AU_SCRIPTS (the
# repository's scripts/ folder), and AU_SIGN_KEY (a private key file) when the
# executable was built with a publisher key: the package is then signed with
# it, and the updater must report the signature as good.
#
# Runs, each checked in full:
#   1. first update: every entry installed, logs, LastConfig.ini, AutoUpdate.cfg,
#      the desktop shortcut, the login manager started; screenshots of the
#      first (paint) frame and of a turning timer frame;
#   2. second run on the up-to-date folder: no shortcut work, the old
#      micro-client shortcut removed, the login manager started again; and
#      once more with an old shortcut that cannot be removed (logged, and the
#      login manager still started);
#   3. cancel: Escape while the server stalls; nothing is launched.
# Artefacts (screenshots, logs, the installed folder) stay under WORKDIR.
set -u

WORK=${1:?usage: wine_e2e.sh WORKDIR}
for v in AU_EXE AU_UTIL_DLL AU_HOLD_UTIL_DLL AU_LOGIN_STANDIN AU_CLOSE_WINDOW AU_CFG_DUMP AU_SPLTOOL \
         AU_SERVER AU_LAN_ADDRESS AU_LOGIN_IP AU_SCRIPTS; do
  [ -n "${!v:-}" ] || { echo "wine_e2e: $v is not set" >&2; exit 2; }
done

case "$AU_SERVER" in
  127.0.0.1:*/kwrt/update) ;;
  *) echo "wine_e2e: AU_SERVER '$AU_SERVER' is not a loopback server; refusing to run" >&2; exit 2 ;;
esac
PORT=${AU_SERVER#127.0.0.1:}
PORT=${PORT%%/*}

FAILURES=0
CHECKS=0
pass() { CHECKS=$((CHECKS + 1)); echo "  ok   $*"; }
fail() { CHECKS=$((CHECKS + 1)); FAILURES=$((FAILURES + 1)); echo "  FAIL $*"; }
check() {  # check "description" command...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
step() { echo "== $*"; }

rm -rf "$WORK"
mkdir -p "$WORK/artifacts" "$WORK/home"
WORK=$(cd "$WORK" && pwd)
ART=$WORK/artifacts

# ---------------------------------------------------------------- set-up
. "$AU_SCRIPTS/wine_env.sh"
au_wine_env "$WORK" "$WORK/prefix" || exit 1

AU_XVFB_PID=""
NGINX_STARTED=""
STALL_PID=""
cleanup() {
  [ -n "$STALL_PID" ] && kill "$STALL_PID" 2>/dev/null
  [ -n "$NGINX_STARTED" ] && WORKDIR=$WORK/nginx "$AU_SCRIPTS/serve_nginx.sh" "$WORK/www" "$PORT" stop >/dev/null 2>&1
  wenv wineserver -k 2>/dev/null
  [ -n "$AU_XVFB_PID" ] && kill "$AU_XVFB_PID" 2>/dev/null
}
trap cleanup EXIT

step "virtual display"
au_start_xvfb "$WORK/xvfb.log" || { echo "wine_e2e: Xvfb did not start" >&2; exit 1; }

step "Wine prefix $WINEPREFIX"
au_wine_prefix
ACP=$(w reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' | awk '/ACP/ {print $3}')
check "Wine's ANSI code page is 936 (got '$ACP')" test "$ACP" = 936

DRIVE_C=$WINEPREFIX/drive_c
INSTALL_WIN='C:\Program Files (x86)\ZorvelMini'
INSTALL=$DRIVE_C/Program\ Files\ \(x86\)/ZorvelMini
mkdir -p "$INSTALL/Log"   # an installation that has run before keeps its Log folder
cp "$AU_EXE" "$INSTALL/AutoUpdate.exe"
cp "$AU_HOLD_UTIL_DLL" "$INSTALL/Util.dll"
cp "$AU_LOGIN_STANDIN" "$INSTALL/ZIZovovEzizidi.bin"
w reg add 'HKCU\Software\ZorMini' /v InstallPath /t REG_SZ /d "$INSTALL_WIN" /f >/dev/null 2>&1

DESKTOP=$(w cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
DESKTOP=$(w winepath -u "$DESKTOP\\Desktop" 2>/dev/null | tr -d '\r')
mkdir -p "$DESKTOP"
echo "   desktop folder: $DESKTOP"

step "sample client and package"
CLIENT=$WORK/client
mkdir -p "$CLIENT/bin" "$CLIENT/data/maps" "$CLIENT/data/empty-dir-sibling"
printf 'Veltrane client 1.0.7\r\n' >"$CLIENT/version.txt"
head -c 300000 /dev/urandom >"$CLIENT/bin/engine.dll"
python3 -c 'import sys; sys.stdout.write("".join("tile %05d grass water stone\n" % i for i in range(60000)))' \
  >"$CLIENT/data/maps/world.map"
printf '[game]\nlang=zh-CN\n' >"$CLIENT/data/settings.ini"
rmdir "$CLIENT/data/empty-dir-sibling"
touch -d '2024-05-01 12:34:56' "$CLIENT/version.txt"
touch -d '2023-11-20 08:00:02' "$CLIENT/bin/engine.dll"
touch -d '2022-02-02 22:22:22' "$CLIENT/data/maps/world.map"
touch -d '2021-07-15 06:30:00' "$CLIENT/data/settings.ini"
PACKAGE_DIR=$WORK/www/kwrt/update
mkdir -p "$PACKAGE_DIR"
SIGN=()
case "$AU_SPLTOOL" in
  *.exe)
    [ -n "${AU_SIGN_KEY:-}" ] && SIGN=(--sign "$(w winepath -w "$AU_SIGN_KEY" | tr -d '\r')" --serial 1)
    w "$AU_SPLTOOL" pack "$(w winepath -w "$CLIENT" | tr -d '\r')" \
           "$(w winepath -w "$PACKAGE_DIR/RezovaZOZiraZozevOVire.zod" | tr -d '\r')" "${SIGN[@]}" >"$WORK/spltool.log" 2>&1 ;;
  *)
    [ -n "${AU_SIGN_KEY:-}" ] && SIGN=(--sign "$AU_SIGN_KEY" --serial 1)
    "$AU_SPLTOOL" pack "$CLIENT" "$PACKAGE_DIR/RezovaZOZiraZozevOVire.zod" "${SIGN[@]}" >"$WORK/spltool.log" 2>&1 ;;
esac
check "spltool packed the sample client" test -s "$PACKAGE_DIR/RezovaZOZiraZozevOVire.zod"

step "nginx on 127.0.0.1:$PORT"
if WORKDIR=$WORK/nginx "$AU_SCRIPTS/serve_nginx.sh" "$WORK/www" "$PORT" >"$WORK/nginx-start.log" 2>&1; then
  NGINX_STARTED=1
  pass "nginx serves the package"
else
  fail "nginx did not start (see $WORK/nginx-start.log)"
  exit 1
fi

# Runs AutoUpdate.exe in the background; its pid in RUN_PID.
start_updater() {
  (cd "$WORK" && exec env ${AU_WINE_LOCPATH:+LOCPATH=$AU_WINE_LOCPATH} LC_ALL=$AU_WINE_LOCALE \
     wine "$INSTALL_WIN\\AutoUpdate.exe" >"$WORK/$1.out" 2>&1) &
  RUN_PID=$!
}
# Waits up to $2 seconds for pid $1 to end; true when it did.
wait_exit() {
  local pid=$1 limit=$(( $2 * 10 ))
  for _ in $(seq "$limit"); do kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }; sleep 0.1; done
  return 1
}
wait_file() {
  local file=$1 limit=$(( $2 * 10 ))
  for _ in $(seq "$limit"); do [ -e "$file" ] && return 0; sleep 0.1; done
  return 1
}
screenshot() { import -window root "$ART/$1" 2>/dev/null; }

# Colour checks of a screenshot of the window (python3, standard library and
# ImageMagick's raw output).
frame_check() {  # frame_check PNG first|timer
  python3 - "$1" "$2" <<'PY'
import math, subprocess, sys
path, kind = sys.argv[1], sys.argv[2]
size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split()
W, H = int(size[0]), int(size[1])
raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
px = lambda x, y: raw[3 * (y * W + x): 3 * (y * W + x) + 3]
# The panel is the only thing on the black screen: find its box.
xs, ys = [], []
for y in range(0, H, 2):
    for x in range(0, W, 2):
        if sum(px(x, y)) > 60:
            xs.append(x); ys.append(y)
if not xs:
    print("no window on screen"); sys.exit(1)
# The panel starts at (28, 33) of the picture.
ox, oy = min(xs) - 28, min(ys) - 33
def count(test, x0, x1, y0, y1):
    return sum(1 for y in range(oy + y0, oy + y1) for x in range(ox + x0, ox + x1) if test(*px(x, y)))
blue = lambda r, g, b: b >= 170 and r <= 110 and g <= 110
label = lambda r, g, b: r >= 215 and 170 <= g <= 240 and b <= 110
pale = lambda r, g, b: r >= 225 and g >= 225 and 130 <= b <= 225
yellow = lambda r, g, b: r >= 230 and g >= 200 and b <= 90
def ring_yellow_at(deg):
    a = math.radians(deg)
    x, y = ox + 149 + 85 * math.sin(a), oy + 149 - 85 * math.cos(a)
    return yellow(*px(int(x), int(y)))
ok = True
def expect(cond, what):
    global ok
    print(("   " if cond else " ! ") + what)
    ok = ok and cond
if kind == "first":
    expect(count(blue, 45, 190, 250, 276) > 40, "label drawn in blue")
    expect(count(blue, 200, 269, 250, 276) > 10, "percentage drawn in blue")
    expect(count(label, 40, 269, 250, 276) == 0, "no yellow text")
    expect(not ring_yellow_at(32) and ring_yellow_at(100), "ring upright (gap at the top right)")
else:
    expect(count(label, 45, 190, 250, 276) > 40, "label drawn in yellow FFD908")
    expect(count(pale, 200, 269, 250, 276) > 10, "percentage drawn in pale yellow FFFDBC")
    expect(count(blue, 40, 269, 250, 276) == 0, "no blue text")
    # Turned by 10 or 20 degrees: the gap has moved past 32 degrees.
    expect(ring_yellow_at(32), "ring turned clockwise")
sys.exit(0 if ok else 1)
PY
}

# The shortcut's show command and target (a .lnk file: header, optional item
# list, link info with the local base path).
lnk_field() {  # lnk_field FILE show|target
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 20)[0]
if sys.argv[2] == "show":
    print(struct.unpack_from("<I", data, 60)[0]); sys.exit(0)
at = 76
if flags & 1:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & 2:  # HasLinkInfo
    info = at
    base = info + struct.unpack_from("<I", data, info + 16)[0]
    end = data.index(b"\0", base)
    print(data[base:end].decode("gbk")); sys.exit(0)
print(""); sys.exit(1)
PY
}

today_log() { ls "$INSTALL/Log/"*" $1" 2>/dev/null | head -1; }
login_starts() { [ -f "$INSTALL/LoginManagerStarts.txt" ] && wc -l <"$INSTALL/LoginManagerStarts.txt" || echo 0; }

# ---------------------------------------------------------------- run 1
step "run 1: first update"
start_updater run1
if wait_file "$INSTALL/FrameHold-first.txt" 90; then
  screenshot first_frame.png
  pass "first frame shown (screenshot $ART/first_frame.png)"
  check "first frame: blue texts and the ring upright" frame_check "$ART/first_frame.png" first
else
  fail "the window's first frame did not appear"
fi
if wait_file "$INSTALL/FrameHold-timer.txt" 30; then
  screenshot timer_frame.png
  pass "timer frame shown (screenshot $ART/timer_frame.png)"
  check "timer frame: yellow texts and the ring turned" frame_check "$ART/timer_frame.png" timer
else
  fail "no timer frame appeared"
fi
if wait_exit "$RUN_PID" 90; then pass "run 1 ended by itself"; else fail "run 1 did not end"; kill "$RUN_PID" 2>/dev/null; fi

step "run 1: installed files"
while IFS= read -r -d '' f; do
  rel=${f#"$CLIENT"/}
  installed=$INSTALL/$rel
  check "$rel installed with its bytes" cmp -s "$f" "$installed"
  check "$rel has its last-write time" test "$(stat -c %Y "$f")" = "$(stat -c %Y "$installed" 2>/dev/null)"
done < <(find "$CLIENT" -type f -print0 | sort -z)

step "run 1: LastConfig.ini"
INI=$INSTALL/LastConfig.ini
ini_value() {  # ini_value SECTION KEY
  python3 - "$INI" "$1" "$2" <<'PY'
import sys
section = None
for line in open(sys.argv[1], encoding="gbk").read().splitlines():
    line = line.strip()
    if line.startswith("[") and line.endswith("]"):
        section = line[1:-1]
    elif "=" in line and section == sys.argv[2] and line.split("=", 1)[0] == sys.argv[3]:
        print(line.split("=", 1)[1]); break
PY
}
check "DownloadPath/Path = $AU_LAN_ADDRESS" test "$(ini_value DownloadPath Path)" = "$AU_LAN_ADDRESS"
check "Defouat/Path = $AU_LAN_ADDRESS" test "$(ini_value Defouat Path)" = "$AU_LAN_ADDRESS"
check "Params/Path = 0" test "$(ini_value Params Path)" = 0
check "IsFristStart/StartCount = 1 (folder from the registry)" test "$(ini_value IsFristStart StartCount)" = 1
check "CreateFileShortcut/DesktopPath1 = 1" test "$(ini_value CreateFileShortcut DesktopPath1)" = 1

step "run 1: AutoUpdate.cfg"
CFG_TEXT=$(w "$AU_CFG_DUMP" "$INSTALL_WIN\\AutoUpdate.cfg" 2>/dev/null | tr -d '\r')
echo "$CFG_TEXT" >"$ART/AutoUpdate.cfg.txt"
EXPECTED_CFG=$(printf 'ClientPath=VAZazUdev\nDownloadText=VarIVIviz.txt\nHttpServer=%s\nHttpServer1=%s\nLoginIP=%s' \
  "$AU_SERVER" "$AU_SERVER" "$AU_LOGIN_IP")
check "five keys with their values" test "$CFG_TEXT" = "$EXPECTED_CFG"

step "run 1: logs"
HEADER_LOG=$(today_log DownloadHeader.txt)
cp "$HEADER_LOG" "$ART/" 2>/dev/null
# Text-mode lines: CR LF on Windows.
check "DownloadHeader log starts with m_kServer:$AU_SERVER" \
  python3 -c 'import re,sys; t=open(sys.argv[1],"rb").read(); sys.exit(0 if re.match(rb"\r\n\d\d:\d\d:\d\d,m_kServer:" + re.escape(sys.argv[2].encode()) + rb"\r\n", t) else 1)' "$HEADER_LOG" "$AU_SERVER"
if [ -n "${AU_SIGN_KEY:-}" ]; then
  check "the updater found the package's signature good (GBK log line)" \
    python3 -c 'import sys; t=open(sys.argv[1],"rb").read(); sys.exit(0 if "spl文件签名有效，序列号:1".encode("gbk") in t else 1)' "$HEADER_LOG"
fi
check "DownloadHeader log ends with 更新成功 in GBK" \
  python3 -c 'import sys; t=open(sys.argv[1],"rb").read(); sys.exit(0 if t.rstrip(b"\r\n").endswith("更新成功".encode("gbk")) else 1)' "$HEADER_LOG"
ID_LOG=$(today_log DownloadFlie.log)
cp "$ID_LOG" "$ART/" 2>/dev/null
check "DownloadFlie.log holds three entries" \
  python3 -c 'import re,sys; t=open(sys.argv[1],"rb").read(); sys.exit(0 if len(re.findall(rb"\r\n\d\d:\d\d:\d\d,[^\r\n]*\r\n", t))==3 else 1)' "$ID_LOG"

step "run 1: shortcut and launch"
LNK=$DESKTOP/Veltrane.lnk
check "Veltrane.lnk on the desktop" test -f "$LNK"
check "shortcut points at $INSTALL_WIN\\AutoUpdate.exe" test "$(lnk_field "$LNK" target)" = "$INSTALL_WIN\\AutoUpdate.exe"
check "shortcut show command is 0" test "$(lnk_field "$LNK" show)" = 0
check "login manager started once" test "$(login_starts)" = 1
START_LINE=$(head -1 "$INSTALL/LoginManagerStarts.txt" 2>/dev/null | tr -d '\r')
check "login manager ran from the install folder" test "$(echo "$START_LINE" | cut -d'|' -f2)" = "$INSTALL_WIN"
check "login manager's command line is ./ZIZovovEzizidi.bin" test "$(echo "$START_LINE" | cut -d'|' -f3)" = "./ZIZovovEzizidi.bin"

# ---------------------------------------------------------------- run 2
step "run 2: up-to-date folder"
rm -f "$LNK"
printf 'old shortcut' >"$DESKTOP/Veltrane微端.lnk"
cp "$AU_UTIL_DLL" "$INSTALL/Util.dll"
start_updater run2
if wait_exit "$RUN_PID" 90; then pass "run 2 ended by itself"; else fail "run 2 did not end"; kill "$RUN_PID" 2>/dev/null; fi
check "StartCount is 1" test "$(ini_value IsFristStart StartCount)" = 1
check "no new shortcut (the marker is set)" test ! -e "$LNK"
check "old micro-client shortcut removed" test ! -e "$DESKTOP/Veltrane微端.lnk"
check "login manager started again" test "$(login_starts)" = 2
check "DownloadFlie.log holds six entries" \
  python3 -c 'import re,sys; t=open(sys.argv[1],"rb").read(); sys.exit(0 if len(re.findall(rb"\r\n\d\d:\d\d:\d\d,[^\r\n]*\r\n", t))==6 else 1)' "$ID_LOG"

step "run 2b: an old shortcut that cannot be removed"
OLD_LNK="$DESKTOP/Veltrane微端.lnk"
printf 'old shortcut' >"$OLD_LNK"
chmod a-w "$OLD_LNK"   # read-only: Windows refuses to delete it
HEADER_BEFORE=$(wc -c <"$HEADER_LOG")
start_updater run2b
if wait_exit "$RUN_PID" 90; then pass "run 2b ended by itself"; else fail "run 2b did not end"; kill "$RUN_PID" 2>/dev/null; fi
check "the shortcut is still there" test -e "$OLD_LNK"
check "its removal failure is logged" \
  python3 -c 'import sys; t=open(sys.argv[1],"rb").read()[int(sys.argv[2]):]; sys.exit(0 if "删除旧快捷方式失败:".encode("gbk") in t else 1)' "$HEADER_LOG" "$HEADER_BEFORE"
check "the login manager was started all the same" test "$(login_starts)" = 3
chmod u+w "$OLD_LNK"
rm -f "$OLD_LNK"

# ---------------------------------------------------------------- run 3
step "run 3: cancel while the server stalls"
WORKDIR=$WORK/nginx "$AU_SCRIPTS/serve_nginx.sh" "$WORK/www" "$PORT" stop >/dev/null 2>&1
NGINX_STARTED=""
# A loopback server that accepts and never answers (ends itself after 120 s).
python3 - "$PORT" >"$WORK/stall.log" 2>&1 <<'PY' &
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16); s.settimeout(1.0)
held, end = [], time.time() + 120
while time.time() < end:
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass
PY
STALL_PID=$!
sleep 0.5
LAUNCHES_BEFORE=$(login_starts)
HEADER_BEFORE=$(wc -c <"$HEADER_LOG")
start_updater run3
check "Escape delivered to the window" w "$AU_CLOSE_WINDOW" escape
if wait_exit "$RUN_PID" 30; then pass "run 3 ended after Escape"; else fail "run 3 did not end after Escape"; kill "$RUN_PID" 2>/dev/null; fi
check "nothing launched" test "$(login_starts)" = "$LAUNCHES_BEFORE"
check "no success logged" \
  python3 -c 'import sys; t=open(sys.argv[1],"rb").read()[int(sys.argv[2]):]; sys.exit(1 if "更新成功".encode("gbk") in t else 0)' "$HEADER_LOG" "$HEADER_BEFORE"
kill "$STALL_PID" 2>/dev/null
STALL_PID=""

cp -r "$INSTALL" "$ART/install-folder" 2>/dev/null
echo
echo "wine_e2e: $((CHECKS - FAILURES)) passed, $FAILURES failed"
echo "artefacts: $ART"
[ "$FAILURES" = 0 ]
