#!/usr/bin/env bash
# The real program ends when its window closes, by any path: Escape, Alt+F4, Enter in the device
# field (the OK path), and the exit button. It shows its window at once after start.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

close_with() {
  local what=$1; shift
  local started=$(date +%s%N)
  launch_program "$work/program.log" "$program" || { echo "$what: no window"; exit 1; }
  local pid=$PROGRAM_PID window=$PROGRAM_WINDOW
  echo "$what: window shown after $(( ($(date +%s%N) - started) / 1000000 )) ms"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.2
  # The window may be gone before the last key is released; the process check below decides.
  xdotool key --window "$window" "$@" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$what: the process is still running"
    kill "$pid"
    exit 1
  fi
  echo "$what: process ended"
}

close_with "Escape" Escape
close_with "Alt+F4" alt+F4
# Focus starts on the initialize button; the device field is two tab stops on.
close_with "Enter in the device field" Tab Tab Return
# The exit button: six tab stops on.
close_with "exit button" Tab Tab Tab Tab Tab Tab space
