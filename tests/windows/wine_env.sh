# Sourced by the scripts that run Windows programs under Wine.
#
#   wine_prefix DIR   exports WINEPREFIX=DIR (a 64-bit prefix), WINEDEBUG=-all and WINE; makes the
#                     prefix once (wineboot -i, slow the first time) and maps the dialog fonts
#                     "MS UI Gothic" and "MS Shell Dlg" to IPAPGothic, because Wine has no Japanese
#                     fonts of its own. A prefix that cannot be made is an environmental failure:
#                     it is reported as such, with Wine's own output, and the caller fails.
#                     Wine runs under the C.UTF-8 locale whatever the caller's is: it names files
#                     in the locale's encoding, and without a UTF-8 one it cannot make a file
#                     with a Japanese name.

wine_prefix() {
  local dir
  mkdir -p "$1"
  dir=$(cd "$1" && pwd)
  export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  export LC_ALL=C.UTF-8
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

