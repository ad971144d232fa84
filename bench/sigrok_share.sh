#!/usr/bin/env bash
# The processor share of the whole program in free run at the program's clock (100 µs, 10 kHz):
# on the simulated board, and on the board on libsigrok streaming sigrok's demo device
# (demo:pattern=sine:amplitude=4). Each run starts the real program on a virtual display, types
# the device name, initializes, starts free run, lets it settle and measures all of its threads'
# processor time over a window.
#
#   bench/sigrok_share.sh [--report] PROGRAM [SECONDS]     (default 20 s per board)
#
# Prints one line per board: "<board>: <share> % of one core over <n> s"; with --report, a short
# section for the end of docs/performance.md instead.
set -euo pipefail
report=0
[ "${1:-}" = "--report" ] && { report=1; shift; }
program=$(realpath "${1:?usage: sigrok_share.sh [--report] PROGRAM [SECONDS]}")
seconds=${2:-20}
# shellcheck source=../scripts/lib/virtual_display.sh
. "$(dirname "$0")/../scripts/lib/virtual_display.sh"
work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT
start_virtual_display
mkdir -m 700 "$work/xdg"

# Processor time of all threads in ns (first field of each thread's schedstat).
sched_ns() { cat /proc/"$app_pid"/task/*/schedstat | awk '{s += $1} END {printf "%d\n", s}'; }

measure() { # LABEL DRIVER DEVICE
  local label=$1 driver=$2 device=$3
  (cd "$work" && env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS QUORVEL_DRIVER="$driver" \
    XDG_RUNTIME_DIR="$work/xdg" "$program") >"$work/$driver.log" 2>&1 &
  app_pid=$!
  local window
  window=$(wait_for_window "$app_pid" 600 0.05) || { cat "$work/$driver.log" >&2; exit 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  # The device field, then initialize, then free run (template centres at 7 x 13 base units).
  xdotool mousemove --window "$window" 89 60 click 1
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" --delay 10 -- "$device"
  xdotool mousemove --window "$window" 89 102 click 1
  sleep 0.3
  xdotool mousemove --window "$window" 89 180 click 1
  sleep 3  # let start-up work settle
  [ -n "${QUORVEL_SHARE_SHOT:-}" ] && import -window root "${QUORVEL_SHARE_SHOT%.png}-$driver.png"
  local n0 n1 t0 t1
  t0=$(date +%s.%N) n0=$(sched_ns)
  sleep "$seconds"
  t1=$(date +%s.%N) n1=$(sched_ns)
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  awk -v a="$n0" -v b="$n1" -v s="$t0" -v e="$t1" -v l="$label" \
    'BEGIN {printf "%s: %.2f %% of one core over %.0f s\n", l, 100 * (b - a) / 1e9 / (e - s), e - s}'
}

simulated=$(measure "simulated board (AIO000)" simulated AIO000)
sigrok=$(measure "sigrok board (demo, 10 kHz)" sigrok "demo:pattern=sine:amplitude=4")
if [ "$report" = 0 ]; then
  printf '%s\n%s\n' "$simulated" "$sigrok"
  exit 0
fi
share() { sed -E 's/^[^:]*: ([0-9.]+) %.*/\1/' <<<"$1"; }
cat <<EOR

## The board on libsigrok

Processor share of the whole program in free run at the program's clock (100 µs, 10 kHz), all
threads, over $seconds s after 3 s of settling (\`bench/sigrok_share.sh\`): $(share "$simulated") % of one
core on the simulated board, $(share "$sigrok") % on the board on libsigrok streaming sigrok's demo device
(\`demo:pattern=sine:amplitude=4\`). The sigrok figure includes the demo driver generating its
pattern in the same process and the session thread checking every sample against the window.
EOR
