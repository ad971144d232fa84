#!/usr/bin/env bash
# Processor share of a core, whole process, of the program and of its peers doing the same work,
# as an outsider measures it: each program alone on an Xvfb display of its own (never two on one
# display), pinned with taskset to two of the three idlest cores and its X server to the third,
# SETTLE s after its start, then WINDOW s measured; the scheduler's time of every thread, the
# ones that ended included (the process's CPU clock); the order rotated each round; the load at
# each window's start and Xvfb's share over the same window beside each.
#
#   bench/peers_share.sh [--raw FILE] PROGRAM [ROUNDS WINDOW SETTLE]   (default 3 rounds, 20 s, 5 s)
#
# The peers: the program on the simulated board and on sigrok's demo device (the board on
# libsigrok); bench/mpl_monitor.py (matplotlib redrawing its whole figure) and
# bench/mpl_blit_monitor.py (FuncAnimation with blitting, as a matplotlib user writes a
# monitor); PulseView on the same demo device with one analog channel, sampling continuously;
# and two floors built beside the program in its build's bench/: xcb_floor (a plain xcb program
# putting the same trace as one 680 x 212 band ten times a second) and qt_floor (a minimal Qt
# Widgets program drawing it). A peer that is not installed or built is left out and named on
# standard error (QUORVEL_PEERS="simulated mpl_blit" measures those alone). Prints a Markdown table; --raw also writes one line per window to FILE:
# "PEER SHARE XVFB_SHARE RSS_KB LOAD1".
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/free_run.sh
. "$root/bench/lib/free_run.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
# shellcheck source=lib/measure.sh
source "$root/bench/lib/measure.sh"
raw_out=
if [ "${1:-}" = --raw ]; then raw_out=$2; shift 2; fi
program=$(realpath "${1:?usage: peers_share.sh [--raw FILE] PROGRAM [ROUNDS WINDOW SETTLE]}")
rounds=${2:-3} window_s=${3:-20} settle_s=${4:-5}
floors=$(dirname "$program")/../bench
bench_work_dir
pid=

# Starts one peer, pinned, on the current display; sets pid.
start_peer() {
  local peer=$1 window
  case "$peer" in
    simulated | sigrok)
      local device=AIO000
      [ "$peer" = sigrok ] && device="demo:pattern=sine:amplitude=4"
      (cd "$work" && exec taskset -c "$BENCH_PROGRAM_CORES" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
        -u QUORVEL_ARCHIVE QUORVEL_DRIVER="$peer" XDG_RUNTIME_DIR="$work/xdg" "$program") \
        >"$work/$peer.log" 2>&1 &
      pid=$!
      bench_track "$pid"
      window=$(wait_for_window "$pid" 600 0.05) || { cat "$work/$peer.log" >&2; return 1; }
      start_free_run "$window" "$device"
      ;;
    mpl | mpl_blit)
      local script=mpl_monitor.py
      [ "$peer" = mpl_blit ] && script=mpl_blit_monitor.py
      start_pinned "$work/$peer.log" /usr/bin/python3 "$root/bench/$script"
      pid=$BENCH_PID
      wait_for_title "$pid" "Quorvel matplotlib" >/dev/null || { cat "$work/$peer.log" >&2; return 1; }
      ;;
    xcb_floor | qt_floor)
      (cd "$work" && exec taskset -c "$BENCH_PROGRAM_CORES" env XDG_RUNTIME_DIR="$work/xdg" \
        "$floors/$peer") >"$work/$peer.log" 2>&1 &
      pid=$!
      bench_track "$pid"
      wait_for_title "$pid" floor >/dev/null || { cat "$work/$peer.log" >&2; return 1; }
      ;;
    pulseview)
      mkdir -p "$work/pv"
      (cd "$work" && exec taskset -c "$BENCH_PROGRAM_CORES" env XDG_RUNTIME_DIR="$work/xdg" \
        HOME="$work/pv" pulseview -D -d "demo:analog_channels=1:logic_channels=0" -c) \
        >"$work/pulseview.log" 2>&1 &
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
      ;;
  esac
  if [ -n "${PEERS_SHOT:-}" ]; then sleep 2; import -window root "${PEERS_SHOT%.png}-$peer.png"; fi
}

peers=(simulated sigrok)
if /usr/bin/python3 -c 'import matplotlib, tkinter' 2>/dev/null; then
  peers+=(mpl mpl_blit)
else
  echo "peers_share.sh: python3-matplotlib or python3-tk missing; the matplotlib monitors are left out" >&2
fi
if command -v pulseview >/dev/null; then peers+=(pulseview); else
  echo "peers_share.sh: pulseview missing; left out" >&2; fi
for f in xcb_floor qt_floor; do
  if [ -x "$floors/$f" ]; then peers+=("$f"); else
    echo "peers_share.sh: $floors/$f not built; left out" >&2; fi
done
if [ -n "${QUORVEL_PEERS:-}" ]; then  # a subset, for a check: QUORVEL_PEERS="simulated mpl_blit"
  only=()
  for p in "${peers[@]}"; do [[ " $QUORVEL_PEERS " == *" $p "* ]] && only+=("$p"); done
  peers=("${only[@]}")
fi
: >"$work/results"
for round in $(seq "$rounds"); do
  n=${#peers[@]}
  for i in $(seq 0 $((n - 1))); do
    peer=${peers[$(((i + round) % n))]}
    pick_cores
    start_pinned_display
    start_peer "$peer" || { [ -n "$pid" ] && bench_stop "$pid"; pid=; stop_virtual_display; continue; }
    sleep "$settle_s"
    read -r share xvfb load1 _ < <(measure_window "$pid" "$window_s")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    bench_stop "$pid"
    pid=
    stop_virtual_display
    echo "$peer $share $xvfb $rss $load1" >>"$work/results"
    echo "peers_share.sh: round $round $peer $share % (Xvfb $xvfb %, load $load1)" >&2
  done
done
[ -n "$raw_out" ] && cp "$work/results" "$raw_out"
python3 - "$work/results" "$rounds" "$window_s" "$settle_s" <<'PY'
import statistics, sys
path, rounds, window_s, settle_s = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
by = {}
for line in open(path):
    p, share, xvfb, rss, load = line.split()
    by.setdefault(p, []).append((float(share), float(xvfb), int(rss), float(load)))
names = {"simulated": "Quorvel, simulated board", "sigrok": "Quorvel, sigrok demo device (10 kHz)",
         "mpl": "matplotlib monitor redrawing its figure (`bench/mpl_monitor.py`)",
         "mpl_blit": "matplotlib monitor, `FuncAnimation` with blitting (`bench/mpl_blit_monitor.py`)",
         "pulseview": "PulseView, demo device, one analog channel",
         "xcb_floor": "floor: a plain xcb program putting the band (`bench/xcb_floor`)",
         "qt_floor": "floor: a minimal Qt Widgets program (`bench/qt_floor`)"}
med = {p: statistics.median(s for s, *_ in v) for p, v in by.items()}
base = med.get("simulated", float("nan"))
print(f"Interleaved rounds (`bench/peers_share.sh`): {rounds} rounds, each program alone on its own "
      f"Xvfb display, pinned with `taskset` to two of the three idlest cores and its X server to the "
      f"third, {settle_s} s of settling, then {window_s} s measured, the order rotated each round; "
      "the scheduler's time of every thread, the ones that ended included (the process's CPU "
      "clock). The load is `/proc/loadavg`'s 1-minute figure at each window's start.\n")
print("| program | share of a core, median | values | load at each window | Xvfb beside it | resident | Quorvel (simulated board) ÷ it | goal ≤ 0.3 % |")
print("|---|---|---|---|---|---|---|---|")
for p in ("simulated", "sigrok", "mpl", "mpl_blit", "pulseview", "xcb_floor", "qt_floor"):
    v = by.get(p)
    if not v:
        continue
    m = med[p]
    x = statistics.median(x for _, x, _, _ in v)
    r = statistics.median(r for _, _, r, _ in v)
    goal = ("✔" if m <= 0.3 else "✘") if p in ("simulated", "sigrok") else ""
    ratio = f"{base / m:.2f}×" if m > 0 and base == base else "–"
    print(f"| {names[p]} | {m:.3f} % | {' '.join('%.3f' % s for s, *_ in v)} | "
          f"{' '.join('%.1f' % l for *_, l in v)} | {x:.3f} % | {r // 1024} MB | {ratio} | {goal} |")
if base == base:
    said = []
    for p, what in (("mpl_blit", "the blitting matplotlib monitor"), ("mpl", "the redrawing one"),
                    ("pulseview", "PulseView"), ("xcb_floor", "the xcb floor"),
                    ("qt_floor", "the Qt Widgets floor")):
        if p in med and med[p] > 0:
            said.append(f"{what} {med[p] / base:.2f}×")
    if said:
        print("\nAgainst Quorvel on the simulated board, each costs: " + ", ".join(said) + ".")
PY
