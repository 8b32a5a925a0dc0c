# Sourced by scripts that run AutoUpdate.exe under Wine (the demo and the
# Wine end-to-end test). Defines:
#   au_wine_env WORKDIR PREFIX   exports WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES
#                                and HOME (WORKDIR/home) and prepares a
#                                Chinese (code page 936) locale for Wine
#   wenv CMD...                  runs CMD in that locale
#   w ARGS...                    runs wine ARGS... in that locale
#   au_wine_prefix               makes the prefix and sets up the fonts
#   au_start_xvfb LOGFILE        starts Xvfb on a free display: exports
#                                DISPLAY, sets AU_XVFB_PID

au_wine_env() {
  local work=$1
  export WINEPREFIX=$2
  export WINEDEBUG=-all
  # No Mono/Gecko installers, no menu entries or desktop files for shortcuts.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # Wine's desktop folder links to HOME's; keep it away from the real one.
  mkdir -p "$work/home"
  export HOME=$work/home
  # A Chinese Windows: the ANSI code page is 936 (GBK), as the updater
  # expects. Wine takes it from the locale, and names Unix files in UTF-8 only
  # when the C library knows that locale: build it privately if need be.
  AU_WINE_LOCALE=zh_CN.UTF-8
  AU_WINE_LOCPATH=""
  if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
    AU_WINE_LOCPATH=$work/locale
    if [ ! -e "$AU_WINE_LOCPATH/$AU_WINE_LOCALE/LC_CTYPE" ]; then
      mkdir -p "$AU_WINE_LOCPATH"
      localedef -i zh_CN -f UTF-8 "$AU_WINE_LOCPATH/$AU_WINE_LOCALE" >"$work/localedef.log" 2>&1 || {
        echo "cannot build the $AU_WINE_LOCALE locale (is the 'locales' package installed?)" >&2
        return 1
      }
    fi
  fi
}

wenv() { env ${AU_WINE_LOCPATH:+LOCPATH=$AU_WINE_LOCPATH} LC_ALL=$AU_WINE_LOCALE "$@"; }
w() { wenv wine "$@"; }

au_wine_prefix() {
  w wineboot -i >/dev/null 2>&1
  # GDI+ finds "Times New Roman" only through a replacement. Wine 8's GDI+
  # does not follow FontLink, so the replacement must hold both the Latin and
  # the Chinese glyphs; the FontLink entry serves GDI text and newer Wine.
  w reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' /t REG_SZ \
    /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  w reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'SimSun' /t REG_SZ \
    /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  w reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v 'Liberation Serif' \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc' /f >/dev/null 2>&1
}

au_start_xvfb() {
  local n
  DISPLAY=""
  for n in $(seq 91 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$1" 2>&1 &
      AU_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
      return 1
    fi
  done
  return 1
}
