#!/usr/bin/env bash
# The plot's exposure test on an X server: what a context drew must be on the window's pixels on
# the server, also after another window covered the plot and went away, not only in the offscreen
# platform's store.
#   screen_on_x.sh <platform_tests binary>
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
"$tests" --gtest_filter='DialogControls.APlotsDrawingIsShownAgainAfterAnotherWindowCoveredIt'
