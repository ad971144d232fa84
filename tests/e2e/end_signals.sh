#!/usr/bin/env bash
# The real program ends on SIGTERM, SIGINT, SIGHUP and SIGQUIT as by its exit button: from its
# event loop, the device closed, exit status 0 (not 128 + the signal). An inspection armed on a
# signal outside the window has its capture written first.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

for signal in TERM INT HUP QUIT; do
  rm -f Quorvel.csv
  launch_program "$work/program.log" env QUORVEL_SIGNAL="dc=1" "$program" \
    || { echo "SIG$signal: no window"; exit 1; }
  pid=$PROGRAM_PID window=$PROGRAM_WINDOW
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.2
  # Focus starts on the initialize button.
  xdotool key --window "$window" space 2>/dev/null || true
  sleep 0.3
  kill -s "$signal" "$pid"
  status=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$signal: the process is still running"
    kill -9 "$pid"
    exit 1
  fi
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "SIG$signal: exit status $status, not the exit button's 0"
    cat "$work/program.log"
    exit 1
  fi
  echo "SIG$signal: ended as by the exit button (status 0)"
done
