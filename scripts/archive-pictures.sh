#!/usr/bin/env bash
# Makes the archive's example pictures for docs/guide.md with the real program on a virtual
# display: one inspection each with the capture archive on, and the archive's picture kept:
#   archive-upper.png   the default signal: a pulse above the upper limit (+10 V)
#   archive-lower.png   a pulse below the lower limit (-10 V)
#   archive-drift.png   a supply drifting down past the lower limit
# and, with PULSEVIEW_SHOT=1, pulseview-capture.png: the drift's session file in PulseView
# with its cursors shown.
#
#   scripts/archive-pictures.sh build/app/quorvel docs/images
set -euo pipefail
scripts_dir=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: archive-pictures.sh PROGRAM OUTDIR}")
outdir=$(mkdir -p "${2:?usage: archive-pictures.sh PROGRAM OUTDIR}" && realpath "$2")
work=$(mktemp -d)
cd "$work"

# shellcheck source=lib/virtual_display.sh
. "$scripts_dir/lib/virtual_display.sh"
start_display_session "$work"
mkdir -m 700 xdg

# capture KIND SIGNAL: initialize, start an inspection (five tab stops from initialize), wait for
# the archive's picture, keep it as archive-KIND.png.
capture() {
  local kind=$1 archive=$work/archive-$1
  launch_program "$work/program-$kind.log" env -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE_KEEP \
    XDG_RUNTIME_DIR="$work/xdg" QUORVEL_SIGNAL="$2" QUORVEL_ARCHIVE="$archive" "$program"
  app_pid=$PROGRAM_PID
  xdotool windowfocus --sync "$PROGRAM_WINDOW" 2>/dev/null || true
  sleep 0.3
  xdotool key --window "$PROGRAM_WINDOW" space
  sleep 0.3
  xdotool key --window "$PROGRAM_WINDOW" Tab Tab Tab Tab Tab space
  local png= _
  for _ in $(seq 200); do
    png=$(find "$archive" -maxdepth 1 -name 'quorvel-*.png' 2>/dev/null | head -n 1 || true)
    [ -n "$png" ] && [ -f "${png%.png}.sr" ] && break
    sleep 0.1
  done
  [ -n "$png" ] || { echo "$kind: no picture within 20 s" >&2; cat "$work/program-$kind.log" >&2; exit 1; }
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  cp "$png" "$outdir/archive-$kind.png"
  echo "$outdir/archive-$kind.png"
  sessions[$kind]=${png%.png}.sr
}
declare -A sessions

capture upper "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=1"
capture lower "dc=1;noise=0.05,seed=2;pulse=-12,period=3,width=0.03,start=1"
capture drift "dc=-1;drift=-1.5;noise=0.05,seed=3"

if [ "${PULSEVIEW_SHOT:-0}" = 1 ]; then
  # PulseView on a session file (PULSEVIEW_CAPTURE: upper, lower or drift), its window filling
  # the screen; the cursor pair is switched on with the toolbar's cursor button (PULSEVIEW_CLICK:
  # its place in the window, "X,Y"), found in a first shot of the window as drawn; the places are
# counted from the window's corner.
  session=${sessions[${PULSEVIEW_CAPTURE:-upper}]}
  pulseview -i "$session" >"$work/pulseview.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window "$app_pid" 400 0.05)
  sleep 3
  xdotool windowsize --sync "$window" 1024 768 windowmove --sync "$window" 0 0 2>/dev/null || true
  sleep 1
  local_x=0 local_y=0
  eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^X=/local_x=/p; s/^Y=/local_y=/p')"
  for click in ${PULSEVIEW_CLICKS:-}; do
    IFS=, read -r x y <<<"$click"
    xdotool mousemove --sync $((local_x + x)) $((local_y + y)) click 1
    sleep 1
  done
  # PULSEVIEW_DRAGS: "X1,Y1,X2,Y2 ..." moves, each a cursor's flag dragged to its place.
  for drag in ${PULSEVIEW_DRAGS:-}; do
    IFS=, read -r x1 y1 x2 y2 <<<"$drag"
    x1=$((local_x + x1)) y1=$((local_y + y1)) x2=$((local_x + x2)) y2=$((local_y + y2))
    xdotool mousemove --sync "$x1" "$y1" mousedown 1 mousemove --sync $(((x1 + x2) / 2)) "$y2" \
      mousemove --sync "$x2" "$y2" mouseup 1
    sleep 1
  done
  kill -0 "$app_pid" 2>/dev/null || { echo "PulseView ended:" >&2; cat "$work/pulseview.log" >&2; exit 1; }
  import -window root "$outdir/pulseview-capture.png"
  echo "$outdir/pulseview-capture.png"
fi
