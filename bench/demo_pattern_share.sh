#!/usr/bin/env bash
# sigrok's demo device at its default pattern beside the simulated board at its default signal,
# thread by thread. The demo's first analog channel by default is a square wave of ±10 V with a
# period of ten samples: at the program's 10 kHz the plot's every fifth value swings the full
# height, so each tick redraws the whole band, where the default signal's flat line changes a few
# rows. To tell the picture's cost from the sigrok path's, the simulated board also draws that
# very picture: the same square played sample by sample from a file of ten values (five of
# -10 V, five of +10 V) at the 100 µs clock, so that it is as exactly periodic as the demo's.
#
#   bench/demo_pattern_share.sh [--quick] [--before=OTHER] [PROGRAM]
#                          (PROGRAM default $QUORVEL_BENCH_BUILD/app/quorvel, else build/app/quorvel)
#
# --before=OTHER: the same three runs of another build too (the program before a change), in the
# same rounds, and the two compared.
#
# Each run: the program alone on its own Xvfb display, pinned with taskset to one of the idlest
# cores and its display to another, the device typed in, initialized, free run, 3 s of settling,
# then every thread's scheduler time (/proc/PID/task/*/schedstat) over a window; the three runs
# interleaved, the order rotated each round. Full: 3 rounds of 20 s (about 5 minutes; twice that
# with --before); --quick: 1 round of 10 s. A Markdown section on standard output, diagnostics on standard error; exit 0
# when measured, 2 when a part is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
quick=0 before=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --before=*) before=$(realpath "${1#--before=}"); shift ;;
    *) break ;;
  esac
done
program=${1:-${QUORVEL_BENCH_BUILD:-$root/build}/app/quorvel}
if [ "$quick" = 1 ]; then rounds=1 seconds=10; else rounds=3 seconds=20; fi
heading="### sigrok's demo device at its default pattern"
missing() { echo "demo_pattern_share.sh: $*" >&2; echo "$heading"; echo; echo "Not measured: $*."; exit 2; }
[ -x "$program" ] || missing "no program at $program (build it first)"
[ -z "$before" ] || [ -x "$before" ] || missing "no program at $before"
program=$(realpath "$program")
for tool in xdotool Xvfb taskset; do command -v "$tool" >/dev/null || missing "$tool is not installed"; done
# shellcheck source=lib/free_run.sh
. "$root/bench/lib/free_run.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
# shellcheck source=lib/measure.sh
. "$root/bench/lib/measure.sh"
app_pid=
end_program() { [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true; }
BENCH_CLEANUP_HOOK=end_program
bench_work_dir

printf -- '-10\n-10\n-10\n-10\n-10\n10\n10\n10\n10\n10\n' >"$work/square.txt"
square="file=$work/square.txt,period=0.0001"
read -r core xcore < <(least_busy_cores 2 | tr , ' ')
echo "the program on core $core, its display on core $xcore" >&2

# BOARD: simulated, simulated-square or demo, with "-before" for the other build. Starts the
# program in free run; sets app_pid.
start_board() {
  local board=$1 driver=simulated device=AIO000 signal= window run=$program
  case "$board" in *-before) run=$before ;; esac
  case "${board%-before}" in
    simulated-square) signal=$square ;;
    demo) driver=sigrok device=demo ;;
  esac
  (cd "$work" && exec env -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE -u QUORVEL_SIGNAL \
    ${signal:+QUORVEL_SIGNAL="$signal"} QUORVEL_DRIVER="$driver" XDG_RUNTIME_DIR="$work/xdg" \
    taskset -c "$core" "$run") >"$work/$board.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window "$app_pid" 600 0.05) || { cat "$work/$board.log" >&2; return 1; }
  start_free_run "$window" "$device"
  sleep 3
  [ -n "${QUORVEL_SHARE_SHOT:-}" ] && import -window root "${QUORVEL_SHARE_SHOT%.png}-$board.png"
  return 0
}

# BOARD: one run. Appends "board thread-name share" lines (the threads of one name summed; the
# window thread named "window", the display "Xvfb", the whole process "whole") and the load.
measure() {
  local board=$1 t0 t1 x0 x1 w0 w1 load
  start_virtual_display
  taskset -a -pc "$xcore" "$VIRTUAL_DISPLAY_PID" >/dev/null
  start_board "$board" || { kill "$app_pid" 2>/dev/null; app_pid=; stop_virtual_display; return 1; }
  load=$(load_avg)
  thread_ns "$app_pid" >"$work/t0"
  x0=$(sched_ns "$VIRTUAL_DISPLAY_PID")
  w0=$(awk '/^wchar:/ {print $2}' "/proc/$app_pid/io")
  t0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(date +%s.%N)
  thread_ns "$app_pid" >"$work/t1"
  x1=$(sched_ns "$VIRTUAL_DISPLAY_PID")
  w1=$(awk '/^wchar:/ {print $2}' "/proc/$app_pid/io")
  awk -v b="$board" -v main="$app_pid" -v s="$t0" -v e="$t1" '
    FNR == NR { ns[$1] = $3; next }
    { d = $3 - ns[$1]; name = ($1 == main) ? "window" : $2; by[name] += d; whole += d }
    END { w = e - s
          for (n in by) printf "%s %s %.4f\n", b, n, 100 * by[n] / 1e9 / w
          printf "%s whole %.4f\n", b, 100 * whole / 1e9 / w }' \
    "$work/t0" "$work/t1" >>"$work/results"
  echo "$board Xvfb $(share_pct "$x0" "$x1" "$t0" "$t1")" >>"$work/results"
  awk -v b="$board" -v a="$w0" -v z="$w1" -v s="$t0" -v e="$t1" \
    'BEGIN {printf "%s written_KiB_s %.1f\n", b, (z - a) / 1024 / (e - s)}' >>"$work/results"
  echo "$board load $load" >>"$work/loads"
  echo "$board: $(grep "^$board whole" "$work/results" | tail -n 1 | cut -d' ' -f3) % (load $load)" >&2
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  stop_virtual_display
}

boards=(simulated demo simulated-square)
[ -n "$before" ] && boards+=(simulated-before demo-before simulated-square-before)
: >"$work/results"
: >"$work/loads"
start_load=$(load_avg)
for round in $(seq "$rounds"); do
  for i in "${!boards[@]}"; do
    measure "${boards[$(((i + round) % ${#boards[@]}))]}" || echo "a run failed" >&2
  done
done

python3 - "$work/results" "$work/loads" "$rounds" "$seconds" "$core" "$xcore" "$start_load" \
  "$quick" "$square" "$before" <<'PY'
import collections, statistics, sys
results, loads, rounds, seconds, core, xcore, start_load, quick, square, before = sys.argv[1:11]
runs = collections.defaultdict(lambda: collections.defaultdict(list))
for line in open(results):
    board, name, value = line.split()
    runs[board][name].append(float(value))
load_by = collections.defaultdict(list)
for line in open(loads):
    p = line.split()
    load_by[p[0]].append(" ".join(p[2:5]))
boards = [("simulated", "simulated board, default signal"),
          ("demo", "sigrok demo device, default pattern (`demo`)"),
          ("simulated-square", "simulated board, the demo's square (played from a file: 5 × −10 V, 5 × +10 V)")]
if before:
    boards += [(b + "-before", label + ", the build before") for b, label in boards]
def med(board, name):
    v = runs[board].get(name)
    if not v:
        return 0.0
    # A thread that was not there in some run counts 0 in it.
    n = len(runs[board]["whole"])
    v = v + [0.0] * (n - len(v))
    return statistics.median(v)
names = sorted({n for b in runs for n in runs[b]} - {"whole", "Xvfb", "window", "written_KiB_s"},
               key=lambda n: -max(med(b, n) for b, _ in boards))
# Threads that never ran measurably (the toolkit's idle helpers) are left out of the table.
names = [n for n in names if max(med(b, n) for b, _ in boards) >= 0.0005]
print("### sigrok's demo device at its default pattern")
print()
print(f"`bench/demo_pattern_share.sh{' --quick' if quick == '1' else ''}{' --before=' + before if before else ''}`: free run at the program's clock "
      f"(100 µs, 10 kHz), each run alone on its own Xvfb display, the program pinned to core {core} "
      f"and its display to core {xcore}, 3 s of settling, then {seconds} s of every thread's "
      f"scheduler time (`/proc/PID/task/*/schedstat`); {rounds} interleaved round(s), the order "
      f"rotated; medians, threads of one name summed. Load at the start {start_load}.")
print()
cols = ["whole process", "window thread"] + [f"`{n}`" for n in names] + ["Xvfb", "written to the X server"]
print("| board | " + " | ".join(cols) + " | values (whole) | load at each |")
print("|---|" + "---|" * (len(cols) + 2))
for b, label in boards:
    if not runs[b]:
        print(f"| {label} | not measured |" + " |" * (len(cols) + 1))
        continue
    cells = [med(b, "whole"), med(b, "window")] + [med(b, n) for n in names] + [med(b, "Xvfb")]
    print(f"| {label} | " + " | ".join(f"{c:.3f} %" for c in cells) + f" | {med(b, 'written_KiB_s'):.0f} KiB/s"
          + f" | {' '.join('%.3f' % v for v in runs[b]['whole'])} | {'; '.join(load_by[b])} |")
print()
if runs["simulated"] and runs["demo"]:
    sim, demo = med("simulated", "whole"), med("demo", "whole")
    window_extra = med("demo", "window") - med("simulated", "window")
    session = med("demo", "sigrok_session")
    others = (demo - sim) - window_extra - session
    print(f"The demo device at its default pattern: {demo / sim:.2f}× the simulated board at its "
          f"default signal, {demo - sim:+.3f} points. Thread by thread: the window thread "
          f"{window_extra:+.3f} (it draws and sends the picture, whatever board gives the values), "
          f"the sigrok session's thread {session:.3f} (the sigrok path: the library's main loop "
          f"waking for the demo's timer, its packets converted into the ring), the rest "
          f"{others:+.3f}. Written to the X server: {med('simulated', 'written_KiB_s'):.0f} KiB/s "
          f"against {med('demo', 'written_KiB_s'):.0f} KiB/s.")
    if runs["simulated-square"]:
        sq = med("simulated-square", "whole")
        print()
        print(f"The simulated board drawing that square: {sq / sim:.2f}× its default signal, its "
              f"window thread {med('simulated-square', 'window') - med('simulated', 'window'):+.3f} "
              f"points, {med('simulated-square', 'written_KiB_s'):.0f} KiB/s to the X server: the "
              f"picture costs as much without sigrok. (How much of it goes to the screen depends on "
              f"how often the square's phase at the read moves, which differs between the boards: "
              f"compare the bytes written.)")
    print()
    ok = demo <= 1.1 * sim
    print(f"Goal: the demo device at its default pattern within 10 % of the simulated board, whole "
          f"process: {100 * (demo / sim - 1):+.0f} % {'✔' if ok else '✘'}"
          + ("" if ok else f"; of the extra, {100 * window_extra / (demo - sim):.0f} % is the "
             f"window thread's picture and {100 * session / (demo - sim):.0f} % the sigrok path's "
             f"session thread") + ".")
if before:
    print()
    for b, label in boards[:3]:
        if runs[b] and runs[b + "-before"]:
            a, o = med(b, "whole"), med(b + "-before", "whole")
            print(f"- {label}: {o:.3f} % before, {a:.3f} % now ({100 * (a / o - 1):+.0f} %); "
                  f"written to the X server {med(b + '-before', 'written_KiB_s'):.0f} KiB/s before, "
                  f"{med(b, 'written_KiB_s'):.0f} KiB/s now.")
PY
