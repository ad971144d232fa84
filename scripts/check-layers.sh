#!/usr/bin/env bash
# Fails on an #include that runs against the layers. Every target exports the repository root as
# an include path, so the compiler would accept any include; this check is what keeps the layers.
#
#   scripts/check-layers.sh [REPO]      exit 0: none; exit 1: each offending include is listed
#
# The program's layers, each using only the ones listed after it:
#   line     net                         (quorvel-line, the line's page: a program of its own)
#   app      engine ui device platform
#   engine   ui device net platform      (the main dialog uses ui/'s templates, control numbers
#   ui       platform                     and settings dialog; ui/ never includes engine/)
#   device   platform
#   net      (the C++ library, libmosquitto): the broker client knows nothing of the station
#   platform (the C++ library; qt/ Qt and iconv, win32/ the window system's libraries)
#   probe    (the C++ library): the benchmark build's timing, which every layer may include
# Besides:
#   - platform/ is three rooms under its public headers (platform/*.h, the framework's face):
#     common/ (written once), qt/ (the Qt backend) and win32/ (the window system's backend);
#   - among the program's layers only platform/qt/ includes Qt headers and only platform/win32/
#     the window system's headers (tests/, bench/, fuzz/ and the packaging's build tool may: they
#     are not the program), and net/'s own Windows files (net/*_win32.cpp: the broker client's
#     sockets, spool files and certificate store; net/ uses no platform layer);
#   - a backend's own headers (platform/qt/*, platform/win32/*) are included only by that backend
#     and by the platform's own tests: tests/platform/ and tests/support/ for qt/,
#     tests/windows/platform/ and tests/windows/support/ for win32/ (plus the named exceptions in
#     `backend_exceptions` below, each with its reason);
#   - platform/common/ and the public headers include neither backend, and only platform/ and
#     tests/ include common/;
#   - only the sigrok board's files (device/sigrok*) include libsigrok;
#   - only net/ includes libmosquitto's header;
#   - only line/ includes SQLite's and cpp-httplib's headers;
#   - no layer of the program includes tests/, bench/, fuzz/ or packaging/.
set -euo pipefail
repo=${1:-"$(dirname "$0")/.."}
cd "$repo"

declare -A uses=(
  [line]="line net probe"
  [app]="app engine ui device platform probe"
  [engine]="engine ui device net platform probe"
  [ui]="ui platform probe"
  [device]="device platform probe"
  [net]="net probe"
  [platform]="platform probe"
  [probe]="probe"
)
program_layers=" line app engine ui device net platform probe "
# Files outside a backend's room that include one of its headers, and why. Keep this list short:
# a new entry means a public header is missing.
declare -A backend_exceptions=(
  # The board's driver library is loaded and handed the dialog's native window on Windows only.
  [device/caio_library.cpp]=win32
  # The test's board library posts its end message to the dialog's native window, as a driver
  # does.
  [tests/windows/caio_dll/caio_dll.cpp]=win32
  # The end-request test finds the system's message box and the program's top-level windows and
  # sends them what the system sends at log-off, as the system would.
  [tests/windows/end/end_probe.cpp]=win32
)
# The window system's own headers: <windows.h>, <wingdi.h>, <commctrl.h>, <wincodec.h>, ...
window_system_header='^([Ww]indows|[Ww]in[a-z0-9]*|commctrl|commdlg|shellapi|shlobj|shlwapi|objbase|ole2|htmlhelp|mmsystem|uxtheme|dwmapi)\.h$'

known_folders=" line app engine ui device net platform probe tests bench fuzz packaging "

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files and new ones not yet added (but not ignored ones, such as build folders).
  files=$(git ls-files --cached --others --exclude-standard -- \
            '*.h' '*.hpp' '*.cpp' '*.cc' '*.inc' '*.def' | sort -u)
else
  files=$(find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
            -o -name '*.cc' -o -name '*.inc' -o -name '*.def' \) -print | sed 's|^\./||' | sort)
fi

problems=0
report() {
  echo "$1: ${*:2}"
  problems=$((problems + 1))
}

for file in $files; do
  [ -f "$file" ] || continue
  from=${file%%/*}
  [ "$from" = "$file" ] && from=.
  # "N:#include <X>" or "N:#include "X"" for each include line.
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    [[ "$text" =~ include[[:space:]]*[\<\"]([^\>\"]+) ]] || continue
    target=${BASH_REMATCH[1]}
    where="$file:$number"
    to=${target%%/*}
    [ "$to" = "$target" ] && to=

    # Qt headers: <QWidget>, <QtCore/QObject>, <QtWidgets>.
    if [[ "$target" =~ ^Q[A-Za-z0-9_]*(/|$) || "$target" =~ ^Qt[A-Za-z]*/ ]]; then
      if [[ "$program_layers" == *" $from "* && "$file" != platform/qt/* ]]; then
        report "$where" "includes the Qt header <$target>; only platform/qt/ may"
      fi
      continue
    fi
    if [[ "$target" =~ $window_system_header ]]; then
      if [[ "$program_layers" == *" $from "* && "$file" != platform/win32/* &&
            "$file" != net/*_win32.cpp ]]; then
        report "$where" "includes the window system's header <$target>; only platform/win32/ may"
      fi
      continue
    fi
    if [[ "$target" == libsigrok* ]]; then
      [[ "$file" == device/sigrok* ]] ||
        report "$where" "includes <$target>; only the sigrok board's files (device/sigrok*) may"
      continue
    fi
    if [[ "$target" == mosquitto*.h ]]; then
      [[ "$from" == net ]] || report "$where" "includes <$target>; only net/ may"
      continue
    fi
    if [[ "$target" == sqlite3*.h || "$target" == httplib.h ]]; then
      [[ "$from" == line ]] || report "$where" "includes <$target>; only line/ may"
      continue
    fi
    if [[ "$target" == platform/qt/* ]]; then
      [[ "$file" == platform/qt/* || "$file" == tests/platform/* || "$file" == tests/support/* ||
         "${backend_exceptions[$file]:-}" == qt ]] ||
        report "$where" "includes $target; only platform/qt/ and the platform's tests" \
                        "(tests/platform/, tests/support/) may include the Qt backend's headers"
      continue
    fi
    if [[ "$target" == platform/win32/* ]]; then
      [[ "$file" == platform/win32/* || "$file" == tests/windows/platform/* ||
         "$file" == tests/windows/support/* || "${backend_exceptions[$file]:-}" == win32 ]] ||
        report "$where" "includes $target; only platform/win32/ and the platform's Windows tests" \
                        "(tests/windows/platform/, tests/windows/support/) may include the Win32" \
                        "backend's headers"
      continue
    fi
    if [[ "$target" == platform/common/* ]]; then
      [[ "$file" == platform/*/* || "$from" == tests ]] ||
        report "$where" "includes $target; only the platform's backends, common/ and tests/ may" \
                        "include the shared half's headers"
      continue
    fi
    # Only the program's layers are bound beyond this point.
    [[ "$program_layers" == *" $from "* ]] || continue
    [ -n "$to" ] && [[ "$known_folders" == *" $to "* ]] || continue
    if [[ " ${uses[$from]} " != *" $to "* ]]; then
      report "$where" "$from/ includes $target: $from/ may use only ${uses[$from]// /, }"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done

if [ "$problems" -gt 0 ]; then
  echo "check-layers: $problems include(s) against the layers" >&2
  exit 1
fi
echo "check-layers: every include keeps to the layers"
