#!/usr/bin/env bash
# Starts the program on a virtual display (Xvfb), drives one inspection with the program's own
# keys (initialize, inspection start, wait for the limit-over), takes a screenshot and exits
# through the exit button. Leaves Quorvel.csv and quorvel-inspection.png in the current directory.
set -euo pipefail
program=${1:?usage: demo-inspection.sh PROGRAM}
shot=${QUORVEL_SCREENSHOT:-quorvel-inspection.png}
timeout_s=${QUORVEL_TRIP_TIMEOUT:-30}

# shellcheck source=lib/virtual_display.sh
. "$(dirname "$0")/lib/virtual_display.sh"
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_virtual_display
  [ -n "${program_log:-}" ] && rm -f "$program_log"
}
trap cleanup EXIT
start_virtual_display

rm -f Quorvel.csv
program_log=$(mktemp)
start_program "$program_log" "$program"

# The focus starts on the initialize button; the inspection button is five tab stops further.
# With QUORVEL_DEMO_CLICK=1 the inspection button is clicked with the mouse instead, at the
# centre of its template rectangle (18, 126, 66, 18 dialog units at 7 x 13 base units).
xdotool key --window "$window" space
sleep 0.3
if [ "${QUORVEL_DEMO_CLICK:-0}" = 1 ]; then
  xdotool mousemove --window "$window" 90 219 click 1
else
  xdotool key --window "$window" Tab Tab Tab Tab Tab
  xdotool key --window "$window" space
fi

for _ in $(seq $((timeout_s * 10))); do
  [ -s Quorvel.csv ] && break
  sleep 0.1
done
if [ ! -s Quorvel.csv ]; then
  echo "No limit-over within ${timeout_s} s." >&2
  exit 1
fi
sleep 0.5  # let a few ticks draw the trigger marker
import -window root "$shot"

# The exit button follows the inspection button (clicked: it has the focus then, too).
xdotool key --window "$window" Tab space
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "The program did not end after exit." >&2
  exit 1
fi
app_pid=

echo "Capture file: $(pwd)/Quorvel.csv ($(($(wc -l < Quorvel.csv) - 1)) values, header: $(head -n 1 Quorvel.csv | iconv -f CP932 -t UTF-8 | tr -d '\r'))"
echo "Screenshot:   $(pwd)/$shot"
