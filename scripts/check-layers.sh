#!/usr/bin/env bash
# Fails on an #include that runs against the layers. Every target exports the repository root as
# an include path, so the compiler would accept any include; this check is what keeps the layers.
#
#   scripts/check-layers.sh [REPO]      exit 0: none; exit 1: each offending include is listed
#
# The program's layers, each using only the ones listed after it:
#   app      engine ui device platform
#   engine   ui device net platform      (the main dialog uses ui/'s templates, control numbers
#   ui       platform                     and settings dialog; ui/ never includes engine/)
#   device   platform
#   net      (the C++ library, libmosquitto): the broker client knows nothing of the station
#   platform (Qt, the C++ library, iconv)
# Besides:
#   - only platform/ includes Qt headers among the program's layers (tests/, bench/, fuzz/ and the
#     packaging's build tool may: they are not the program);
#   - only platform/ itself and tests/support include platform/internal/;
#   - only the sigrok board's files (device/sigrok*) include libsigrok;
#   - only net/ includes libmosquitto's header;
#   - no layer of the program includes tests/, bench/, fuzz/ or packaging/.
set -euo pipefail
repo=${1:-"$(dirname "$0")/.."}
cd "$repo"

declare -A uses=(
  [app]="app engine ui device platform"
  [engine]="engine ui device net platform"
  [ui]="ui platform"
  [device]="device platform"
  [net]="net"
  [platform]="platform"
)
program_layers=" app engine ui device net platform "
known_folders=" app engine ui device net platform tests bench fuzz packaging "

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
      if [[ "$program_layers" == *" $from "* && "$from" != platform ]]; then
        report "$where" "$from/ includes the Qt header <$target>; only platform/ may"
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
    if [[ "$target" == platform/internal/* ]]; then
      [[ "$from" == platform || "$file" == tests/support/* ]] ||
        report "$where" "includes $target; only platform/ and tests/support may include the" \
                        "platform's internal headers"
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
