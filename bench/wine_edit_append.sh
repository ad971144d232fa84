#!/usr/bin/env bash
# Builds bench/wine_edit_append.cpp with MinGW-w64 and runs it under Wine on a virtual display:
#   bench/wine_edit_append.sh [append|whole] [BUILD]   (default append, build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-append}
build=$(cd "${2:-$root/build-windows}" && pwd)
x86_64-w64-mingw32-g++-posix -O2 -std=c++20 -DUNICODE -static "$root/bench/wine_edit_append.cpp" \
  -o "$build/wine_edit_append.exe" -lgdi32
"$root/tests/windows/run_in_wine.sh" "$build/wineprefix" "$build/wine_edit_append.exe" "$mode"
