# Sourced by the scripts that run Windows programs under Wine.
#
#   wine_prefix DIR   exports WINEPREFIX=DIR (a 64-bit prefix), WINEDEBUG=-all and WINE; makes the
#                     prefix once (wineboot -i, slow the first time) and maps the dialog fonts
#                     "MS UI Gothic" and "MS Shell Dlg" to IPAPGothic, because Wine has no Japanese
#                     fonts of its own. A prefix that cannot be made is an environmental failure:
#                     it is reported as such, with Wine's own output, and the caller fails.
#   wine_japanese     the program's ANSI code page, 932, for the Wine programs started after it:
#                     Wine takes it from LANG=ja_JP.UTF-8, which needs that locale; it is made
#                     once inside the prefix (LOCPATH), so the system's locales stay as they are.

wine_prefix() {
  local dir
  mkdir -p "$1"
  dir=$(cd "$1" && pwd)
  export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  WINE=${WINE:-$(command -v wine || command -v wine64 || true)}
  [ -n "$WINE" ] || { echo "Environment: Wine is not installed (apt-get install wine wine64)." >&2; return 1; }
  export WINE
  [ -f "$dir/.quorvel-ready" ] && return 0
  local log="$dir/../wineboot.log"
  # Several tests may start at once: one makes the prefix, the others wait for it.
  (
    flock 9
    [ -f "$dir/.quorvel-ready" ] && exit 0
    if ! "$WINE" wineboot -i >"$log" 2>&1; then
      echo "Environment: Wine could not make its prefix in $dir. Wine said:" >&2
      cat "$log" >&2
      exit 1
    fi
    local key='HKCU\Software\Wine\Fonts\Replacements' font
    for font in "MS UI Gothic" "MS Shell Dlg"; do
      "$WINE" reg add "$key" /v "$font" /d IPAPGothic /f >>"$log" 2>&1 ||
        { echo "Environment: Wine could not set the font replacement for $font:" >&2; cat "$log" >&2; exit 1; }
    done
    # Without a window manager on the virtual display, Wine would wait two seconds for one at
    # every window it hides; its windows are left unmanaged instead (the program sees no
    # difference: this is how Wine maps windows to X, not what the window system does).
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1 ||
      { echo "Environment: Wine could not set its X11 driver options:" >&2; cat "$log" >&2; exit 1; }
    "${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}" -w 2>/dev/null || true
    touch "$dir/.quorvel-ready"
  ) 9>"$dir.lock"
}


wine_japanese() {
  local dir=$WINEPREFIX/../locale
  if [ ! -d "$dir/ja_JP.UTF-8" ]; then
    mkdir -p "$dir"
    localedef -i ja_JP -f UTF-8 "$dir/ja_JP.UTF-8" >/dev/null 2>&1 ||
      { echo "Environment: localedef could not make ja_JP.UTF-8 (package locales)." >&2; return 1; }
  fi
  export LOCPATH=$(cd "$dir" && pwd) LANG=ja_JP.UTF-8
  unset LC_ALL
}
