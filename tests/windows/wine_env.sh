# Sourced by the scripts that run Windows programs under Wine.
#
#   wine_prefix DIR   exports WINEPREFIX=DIR (a 64-bit prefix), WINEDEBUG=-all and WINE; makes the
#                     prefix once (wineboot -i, slow the first time) and maps the dialog fonts
#                     "MS UI Gothic" and "MS Shell Dlg" to IPAPGothic, because Wine has no Japanese
#                     fonts of its own. A prefix that cannot be made is an environmental failure:
#                     it is reported as such, with Wine's own output, and the caller fails.
#   wine_stop         ends this prefix's wine server (and with it every program still running in
#                     the prefix); for the EXIT traps of scripts that started programs.

wine_prefix() {
  local dir=$1
  export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  WINE=${WINE:-$(command -v wine || command -v wine64 || true)}
  [ -n "$WINE" ] || { echo "Environment: Wine is not installed (apt-get install wine wine64)." >&2; return 1; }
  export WINE
  [ -f "$dir/.quorvel-ready" ] && return 0
  mkdir -p "$dir"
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
    # Wine's own substitute for the shell dialog font is a Latin font; ours is the Japanese one.
    "$WINE" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "MS Shell Dlg" /f >>"$log" 2>&1 || true
    "${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}" -w 2>/dev/null || true
    touch "$dir/.quorvel-ready"
  ) 9>"$dir.lock"
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && "${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}" -k 2>/dev/null || true
}
