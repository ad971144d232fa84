#!/usr/bin/env bash
# Processor share of a core, whole process (all threads' schedstat), of the program and of its
# peers doing the same work, in interleaved rounds: each program alone on a display of its own
# (never two on one display), SETTLE s after its start, then WINDOW s measured, the order rotated
# each round; Xvfb's share over the same window beside each.
#
#   bench/peers_share.sh PROGRAM [ROUNDS WINDOW SETTLE]      (default 3 rounds, 20 s, 5 s)
#
# The peers: the program on the simulated board and on sigrok's demo device (the board on
# libsigrok), bench/mpl_monitor.py (matplotlib), and PulseView on the same demo device with one
# analog channel, sampling continuously (left out when it is not installed). Prints a Markdown
# table.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/free_run.sh
. "$root/bench/lib/free_run.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
program=$(realpath "${1:?usage: peers_share.sh PROGRAM [ROUNDS WINDOW SETTLE]}")
rounds=${2:-3} window_s=${3:-20} settle_s=${4:-5}
# shellcheck source=lib/measure.sh
source "$root/bench/lib/measure.sh"
bench_work_dir
pid=

# Starts one peer on the current display; sets pid.
start_peer() {
  local peer=$1 window
  case "$peer" in
    simulated | sigrok)
      local device=AIO000
      [ "$peer" = sigrok ] && device="demo:pattern=sine:amplitude=4"
      (cd "$work" && exec env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE \
        QUORVEL_DRIVER="$peer" XDG_RUNTIME_DIR="$work/xdg" "$program") >"$work/$peer.log" 2>&1 &
      pid=$!
      bench_track "$pid"
      window=$(wait_for_window "$pid" 600 0.05) || { cat "$work/$peer.log" >&2; return 1; }
      start_free_run "$window" "$device"
      ;;
    mpl)
      /usr/bin/python3 "$root/bench/mpl_monitor.py" >"$work/mpl.log" 2>&1 &
      pid=$!
      bench_track "$pid"
      ;;
    pulseview)
      mkdir -p "$work/pv"
      (cd "$work" && exec env XDG_RUNTIME_DIR="$work/xdg" HOME="$work/pv" pulseview -D \
        -d "demo:analog_channels=1:logic_channels=0" -c) >"$work/pulseview.log" 2>&1 &
      pid=$!
      bench_track "$pid"
      window=$(wait_for_window "$pid" 600 0.05) || { cat "$work/pulseview.log" >&2; return 1; }
      xdotool windowfocus --sync "$window" 2>/dev/null || true
      sleep 1
      # Samples: 10 G (continuous for the window); rate: 10 kHz, four steps below its default
      # 200 kHz; then Space, PulseView's run key.
      xdotool mousemove --window "$window" 600 70 click --repeat 3 1
      xdotool key --window "$window" ctrl+a
      xdotool type --window "$window" "10 G"
      xdotool key --window "$window" Return
      sleep 0.3
      xdotool mousemove --window "$window" 720 70 click 1
      sleep 0.3
      xdotool key --window "$window" Escape Up Up Up Up
      sleep 0.3
      xdotool mousemove --window "$window" 500 400
      xdotool key --window "$window" space
      if [ -n "${PEERS_SHOT:-}" ]; then sleep 2; import -window root "$PEERS_SHOT"; fi
      ;;
  esac
}

peers=(simulated sigrok mpl)
/usr/bin/python3 -c 'import matplotlib, tkinter' 2>/dev/null || peers=(simulated sigrok)
command -v pulseview >/dev/null && peers+=(pulseview)
: >"$work/results"
for round in $(seq "$rounds"); do
  n=${#peers[@]}
  for i in $(seq 0 $((n - 1))); do
    peer=${peers[$(((i + round) % n))]}
    start_virtual_display
    start_peer "$peer" || { stop_virtual_display; continue; }
    sleep "$settle_s"
    t0=$(date +%s.%N) a0=$(sched_ns "$pid") x0=$(sched_ns "$VIRTUAL_DISPLAY_PID")
    sleep "$window_s"
    t1=$(date +%s.%N) a1=$(sched_ns "$pid") x1=$(sched_ns "$VIRTUAL_DISPLAY_PID")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    bench_stop "$pid"
    pid=
    stop_virtual_display
    awk -v p="$peer" -v a="$a0" -v b="$a1" -v x="$x0" -v y="$x1" -v s="$t0" -v e="$t1" -v r="$rss" \
      'BEGIN {printf "%s %.4f %.4f %d\n", p, 100 * (b - a) / 1e9 / (e - s), 100 * (y - x) / 1e9 / (e - s), r}' \
      >>"$work/results"
  done
done
python3 - "$work/results" "$rounds" "$window_s" "$settle_s" <<'PY'
import statistics, sys
path, rounds, window_s, settle_s = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
by = {}
for line in open(path):
    p, share, xvfb, rss = line.split()
    by.setdefault(p, []).append((float(share), float(xvfb), int(rss)))
names = {"simulated": "Quorvel, simulated board", "sigrok": "Quorvel, sigrok demo device (10 kHz)",
         "mpl": "matplotlib monitor (`bench/mpl_monitor.py`)",
         "pulseview": "PulseView, demo device, one analog channel"}
base = statistics.median(s for s, _, _ in by.get("simulated", [(float("nan"), 0, 0)]))
print(f"Interleaved rounds (`bench/peers_share.sh`): {rounds} rounds, each program alone on its own "
      f"display, {settle_s} s of settling, then {window_s} s measured, the order rotated each round; "
      "all threads' processor time (schedstat).\n")
print("| program | share of a core, median | values | Xvfb beside it | resident | against the simulated board | goal ≤ 0.3 % |")
print("|---|---|---|---|---|---|---|")
for p in ("simulated", "sigrok", "mpl", "pulseview"):
    v = by.get(p)
    if not v:
        continue
    m = statistics.median(s for s, _, _ in v)
    x = statistics.median(x for _, x, _ in v)
    r = statistics.median(r for _, _, r in v)
    goal = ("✔" if m <= 0.3 else "✘") if p in ("simulated", "sigrok") else ""
    print(f"| {names[p]} | {m:.3f} % | {' '.join('%.3f' % s for s, _, _ in v)} | {x:.3f} % | "
          f"{r // 1024} MB | {m / base:.2f}× | {goal} |")
PY
