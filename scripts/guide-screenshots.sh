#!/usr/bin/env bash
# Takes the screenshots of docs/guide.md with the real program on a virtual display (Xvfb, no
# window manager, so the shots show the client area without a frame):
#   main-free-run.png        free run with the default signal
#   main-limit-over.png      after a limit-over: the trace with the dotted trigger marker
#   settings-dialog.png      the limit and alarm settings dialog
#   signal-noisy-dc.png      free run, QUORVEL_SIGNAL="dc=3;noise=0.8,seed=3"
#   signal-drift.png         inspection with a drifting supply, after it tripped
#   signal-playback.png      free run playing back the capture file of the limit-over above
# and copies that capture file to OUTDIR/example-capture.csv.
#
#   scripts/guide-screenshots.sh build/app/quorvel docs/images
set -euo pipefail
scripts_dir=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: guide-screenshots.sh PROGRAM OUTDIR}")
outdir=$(mkdir -p "${2:?usage: guide-screenshots.sh PROGRAM OUTDIR}" && realpath "$2")
work=$(mktemp -d)
cd "$work"

# shellcheck source=lib/virtual_display.sh
. "$scripts_dir/lib/virtual_display.sh"
start_display_session "$work"

window=
start_app() {  # start_app [VAR=value...]
  launch_program "$work/program.log" env "$@" "$program"
  app_pid=$PROGRAM_PID
  window=$PROGRAM_WINDOW
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
}
keys() { xdotool key --window "$window" "$@"; sleep 0.3; }
shot() {  # shot NAME WINDOW: the window's area of the screen
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$2")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$outdir/$1"
  echo "$outdir/$1"
}
wait_capture() {  # wait_capture SECONDS
  for _ in $(seq $(($1 * 10))); do [ -s Quorvel.csv ] && return 0; sleep 0.1; done
  echo "No limit-over within $1 s." >&2
  exit 1
}
stop_app() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# Default signal: initialize, free run, then an inspection that trips 1 s after its start. The
# focus starts on the initialize button; the tab stops follow the template: initialize, free
# run, device name, settings, stop, inspection start, exit.
rm -f Quorvel.csv
start_app -u QUORVEL_SIGNAL -u QUORVEL_FAULTS
keys space
keys Tab space
sleep 1
shot main-free-run.png "$window"
keys Tab Tab Tab Tab space
wait_capture 10
sleep 0.5
shot main-limit-over.png "$window"
cp Quorvel.csv "$outdir/example-capture.csv"
# Back two tab stops to the settings button; the dialog opens over the main window.
keys shift+Tab shift+Tab space
sleep 0.5
settings=$(xdotool search --pid "$app_pid" --onlyvisible 2>/dev/null | grep -vx "$window" | head -n 1)
shot settings-dialog.png "$settings"
keys Escape
stop_app

# A noisy DC level in free run.
start_app QUORVEL_SIGNAL="dc=3;noise=0.8,seed=3"
keys space
keys Tab space
sleep 1
shot signal-noisy-dc.png "$window"
stop_app

# A supply that drifts down from -1 V at 1.5 V/s: an inspection trips at the lower limit (-10 V)
# 6 s after its start.
rm -f Quorvel.csv
start_app QUORVEL_SIGNAL="dc=-1;drift=-1.5;noise=0.05"
keys space
keys Tab Tab Tab Tab Tab space
wait_capture 15
sleep 0.5
shot signal-drift.png "$window"
stop_app

# Playback of the first capture: one value per sample (100 µs), looping, so a read of 1000 shows
# the whole capture, starting where the loop happens to be.
cp "$outdir/example-capture.csv" earlier.csv
start_app QUORVEL_SIGNAL="file=earlier.csv,period=0.0001"
keys space
keys Tab space
sleep 1.2
shot signal-playback.png "$window"
stop_app
