#!/usr/bin/env bash
# The trace's screen test on an X server: what the ticks draw must reach the window's pixels on
# the server exactly, through the path the program takes there (the changed band put into the
# window's backing store and flushed at once), not only through the offscreen platform's store.
#   screen_on_x.sh <engine_tests binary>
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR
export XDG_RUNTIME_DIR=$work/xdg
"$program" --gtest_filter='Trace.TheScreenShowsEveryTicksWholeDrawing'
