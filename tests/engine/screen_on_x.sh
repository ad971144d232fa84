#!/usr/bin/env bash
# The trace's screen test on an X server: what the ticks draw must reach the window's pixels on
# the server exactly, through the path the program takes there (the changed band sent straight to
# the window), not only through the offscreen platform's store.
#   screen_on_x.sh <engine_tests binary>
set -euo pipefail
tests=$1
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$(dirname "$0")/../../scripts/lib/virtual_display.sh"
work=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$work"' EXIT
start_virtual_display
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$tests" --gtest_filter='Trace.TheScreenShowsEveryTicksWholeDrawing'
