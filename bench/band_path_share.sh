#!/usr/bin/env bash
# Processor share of a core in free run (simulated board), whole process (every thread's
# schedstat), of two or more builds of the program side by side: to weigh one way of putting the
# plot on the screen against another. Interleaved rounds, the order rotated each round; each
# build alone on a display of its own, pinned with taskset to one core and its Xvfb to another;
# SETTLE s after free run starts, then WINDOW s measured. The machine's load (/proc/loadavg at
# the figure's start) is printed beside every figure.
#
#   bench/band_path_share.sh [-r ROUNDS] [-w WINDOW] [-s SETTLE] [-c CORE] [-x XCORE] \
#                            NAME=PROGRAM NAME=PROGRAM...
#
# Defaults: 3 rounds, 20 s, 5 s, the program on core 13, its Xvfb on core 14. Prints each
# figure as it is taken (standard error) and a Markdown table of the medians.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/free_run.sh
. "$root/bench/lib/free_run.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
# shellcheck source=lib/measure.sh
. "$root/bench/lib/measure.sh"
rounds=3 window_s=20 settle_s=5 core=13 xcore=14
while getopts r:w:s:c:x: option; do
  case "$option" in
    r) rounds=$OPTARG ;;
    w) window_s=$OPTARG ;;
    s) settle_s=$OPTARG ;;
    c) core=$OPTARG ;;
    x) xcore=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: band_path_share.sh [options] NAME=PROGRAM..." >&2; exit 2; }
names=() programs=()
for named in "$@"; do
  names+=("${named%%=*}")
  programs+=("$(realpath "${named#*=}")")
done
pid=
end_program() { [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; }
BENCH_CLEANUP_HOOK=end_program
bench_work_dir


: >"$work/results"
n=${#names[@]}
for round in $(seq "$rounds"); do
  for i in $(seq 0 $((n - 1))); do
    k=$(((i + round) % n))
    name=${names[$k]} program=${programs[$k]}
    start_virtual_display
    taskset -a -p -c "$xcore" "$VIRTUAL_DISPLAY_PID" >/dev/null
    (cd "$work" && exec env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE \
      QUORVEL_DRIVER=simulated XDG_RUNTIME_DIR="$work/xdg" taskset -c "$core" "$program") \
      >"$work/$name.log" 2>&1 &
    pid=$!
    window=$(wait_for_window "$pid" 600 0.05) || { cat "$work/$name.log" >&2; exit 1; }
    start_free_run "$window" AIO000
    sleep "$settle_s"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    t0=$(date +%s.%N) a0=$(sched_ns "$pid") x0=$(sched_ns "$VIRTUAL_DISPLAY_PID")
    sleep "$window_s"
    t1=$(date +%s.%N) a1=$(sched_ns "$pid") x1=$(sched_ns "$VIRTUAL_DISPLAY_PID")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
    stop_virtual_display
    line=$(awk -v p="$name" -v a="$a0" -v b="$a1" -v x="$x0" -v y="$x1" -v s="$t0" -v e="$t1" \
      -v l="$load" -v r="$round" \
      'BEGIN {printf "%s %d %.4f %.4f %s\n", p, r, 100 * (b - a) / 1e9 / (e - s),
              100 * (y - x) / 1e9 / (e - s), l}')
    echo "$line" >>"$work/results"
    echo "round $line" >&2
  done
done
python3 - "$work/results" "$rounds" "$window_s" "$settle_s" "$core" "$xcore" "${names[@]}" <<'PY'
import statistics, sys
path, rounds, window_s, settle_s, core, xcore, *names = sys.argv[1:]
by = {}
for line in open(path):
    name, rnd, share, xvfb, l1, l5, l15 = line.split()
    by.setdefault(name, []).append((float(share), float(xvfb), l1))
print(f"Interleaved rounds (`bench/band_path_share.sh`): {rounds} rounds, the program pinned to core "
      f"{core} and its Xvfb to core {xcore}, each build alone on its own display, {settle_s} s of "
      f"settling after free run starts, then {window_s} s measured, the order rotated each round; "
      "every thread's processor time (schedstat).\n")
print("| build | share of a core, median | values (1-minute load at each start) | Xvfb beside it, median |")
print("|---|---|---|---|")
for name in names:
    v = by.get(name, [])
    if not v:
        continue
    m = statistics.median(s for s, _, _ in v)
    x = statistics.median(x for _, x, _ in v)
    values = " ".join(f"{s:.3f} ({l})" for s, _, l in v)
    print(f"| {name} | {m:.3f} % | {values} | {x:.3f} % |")
PY
