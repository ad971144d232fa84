#!/usr/bin/env bash
# The Windows program under Wine in free run, its processor share split between the program's own
# refresh and the system's edit control that shows the log. Three runs, interleaved round by
# round: a normal free run; a free run whose every read fails (an error block in the log each
# tick, through the simulated board's fault setting); and the same failing run with
# QUORVEL_BENCH_LOG_UPDATE=off, where the program works out the log's new text as always but does
# not give it to the control. The difference between the two failing runs is what the control
# (its text, layout and paint, and the server's part in them) costs; the run without the update
# is the program's part.
#
#   bench/wine_failing_split.sh [--quick] [BUILD]     (BUILD default build-windows)
#
# Each run: its own Xvfb display, every process of the run's Wine prefix (the program,
# wineserver, Wine's own helpers) and the display pinned to the two idlest cores, 5 s of settling,
# then a window of every thread's scheduler time (/proc/PID/task/*/schedstat). Full: 3 rounds of
# 20 s (about 5 minutes); --quick: 1 round of 8 s (under a minute). A Markdown section on standard
# output, diagnostics on standard error; exit 0 when measured, 2 when a part is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && { quick=1; shift; }
build=${1:-$root/build-windows}
if [ "$quick" = 1 ]; then rounds=1 seconds=8 settle=3; else rounds=3 seconds=20 settle=5; fi

missing() { echo "wine_failing_split.sh: $*" >&2; echo "### Under Wine: a failing run, the program against the edit control"; echo; echo "Not measured: $*."; exit 2; }
[ -f "$build/app/quorvel.exe" ] || missing "no $build/app/quorvel.exe (run scripts/build-windows.sh)"
[ -f "$build/tests/windows/window_text.exe" ] || missing "no $build/tests/windows/window_text.exe (run scripts/build-windows.sh)"
for tool in xdotool Xvfb taskset; do command -v "$tool" >/dev/null || missing "$tool is not installed"; done
build=$(cd "$build" && pwd)
# shellcheck source=../tests/windows/wine_env.sh
. "$root/tests/windows/wine_env.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
# shellcheck source=lib/measure.sh
. "$root/bench/lib/measure.sh"
wine_prefix "$build/wineprefix" || missing "Wine could not make its prefix"
wineserver=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
app_pid=
end_program() { [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true; }
BENCH_CLEANUP_HOOK=end_program
bench_work_dir
cp "$build/app/quorvel.exe" "$work/"
probe=$build/tests/windows/window_text.exe
cores=$(least_busy_cores 2)
echo "pinned to cores $cores" >&2

# The processes of this run's Wine prefix (ours: the same user, the prefix in their environment).
prefix_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ -O "$p" ] || continue
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
  done
  return 0
}

# The processor time of several processes together, in ns.
total_ns() {
  [ $# -gt 0 ] || { echo 0; return; }
  sched_ns "$@" | awk '{s += $1} END {printf "%d\n", s}'
}

# VARIANT: normal, failing or failing-off. Appends "variant program wineserver helpers xvfb
# blocks_per_s load" to results.
measure() {
  local variant=$1 faults= update= pid pids program=() server=() helpers=() t0 t1 load blocks=-
  case "$variant" in
    failing) faults=AioGetAiSamplingDataEx=20001@1 ;;
    failing-off) faults=AioGetAiSamplingDataEx=20001@1 update=off ;;
  esac
  "$wineserver" -w 2>/dev/null || true   # a server of an earlier run gone, so this run's is pinned
  start_virtual_display
  taskset -a -pc "$cores" "$VIRTUAL_DISPLAY_PID" >/dev/null
  cd "$work"
  launch_program "$work/program.log" env QUORVEL_FAULTS="$faults" \
    ${update:+QUORVEL_BENCH_LOG_UPDATE="$update"} taskset -c "$cores" "$WINE" ./quorvel.exe ||
    { stop_virtual_display; return 1; }
  app_pid=$PROGRAM_PID
  cd "$root"
  xdotool key --window "$PROGRAM_WINDOW" Return   # initialize
  sleep 1
  local x y
  read -r x y < <("$WINE" "$probe" centre 1001 2>/dev/null)
  xdotool mousemove "$x" "$y" click 1            # free run
  sleep "$settle"
  pids=$(prefix_pids)
  for pid in $pids; do
    # The display was started from this script too, with the prefix in its environment.
    [ "$pid" = "$VIRTUAL_DISPLAY_PID" ] && continue
    taskset -a -pc "$cores" "$pid" >/dev/null 2>&1 || true
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
      wineserver*) server+=("$pid") ;;
      *) if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'quorvel\.exe'; then
           program+=("$pid"); else helpers+=("$pid"); fi ;;
    esac
  done
  [ "${#program[@]}" -gt 0 ] || { echo "no program process found" >&2; return 1; }
  load=$(load_avg)
  local p0 s0 h0 x0 p1 s1 h1 x1
  t0=$(date +%s.%N)
  p0=$(total_ns "${program[@]}") s0=$(total_ns "${server[@]}") h0=$(total_ns "${helpers[@]}")
  x0=$(total_ns "$VIRTUAL_DISPLAY_PID")
  sleep "$seconds"
  t1=$(date +%s.%N)
  p1=$(total_ns "${program[@]}") s1=$(total_ns "${server[@]}") h1=$(total_ns "${helpers[@]}")
  x1=$(total_ns "$VIRTUAL_DISPLAY_PID")
  if [ "$variant" = failing ]; then
    # The pace of the log, read after the window: blocks over 2 s.
    local b0 b1
    b0=$("$WINE" "$probe" text 1007 2>/dev/null | grep -c '^エラーコード:' || true)
    sleep 2
    b1=$("$WINE" "$probe" text 1007 2>/dev/null | grep -c '^エラーコード:' || true)
    blocks=$(awk -v a="$b0" -v b="$b1" 'BEGIN {printf "%.1f", (b - a) / 2}')
  fi
  echo "$variant $(share_pct "$p0" "$p1" "$t0" "$t1") $(share_pct "$s0" "$s1" "$t0" "$t1")" \
    "$(share_pct "$h0" "$h1" "$t0" "$t1") $(share_pct "$x0" "$x1" "$t0" "$t1") $blocks $load" \
    >>"$work/results"
  echo "$variant: $(tail -n 1 "$work/results")" >&2
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  stop_virtual_display
}

variants=(normal failing failing-off)
: >"$work/results"
start_load=$(load_avg)
for round in $(seq "$rounds"); do
  for i in 0 1 2; do measure "${variants[$(((i + round) % 3))]}" || echo "a run failed" >&2; done
done
"$wineserver" -w 2>/dev/null || true

python3 - "$work/results" "$rounds" "$seconds" "$cores" "$start_load" "$quick" <<'PY'
import collections, statistics, sys
results, rounds, seconds, cores, start_load, quick = sys.argv[1:7]
by = collections.defaultdict(list)
for line in open(results):
    p = line.split()
    by[p[0]].append(p[1:])
def med(v, k):
    return statistics.median(float(r[k]) for r in by[v]) if by[v] else float("nan")
names = {"normal": "normal free run",
         "failing": "free run, every read failing (an error block a tick)",
         "failing-off": "the same failing run, the log's update switched off (`QUORVEL_BENCH_LOG_UPDATE=off`)"}
print("### Under Wine: a failing run, the program against the edit control")
print()
print(f"`bench/wine_failing_split.sh{' --quick' if quick == '1' else ''}`: the Windows program under Wine "
      f"on the simulated board, each run on its own Xvfb display with every process of its Wine "
      f"prefix and the display pinned to cores {cores}; {rounds} interleaved round(s), "
      f"{seconds} s measured per run after the free run settled; every thread's scheduler time "
      f"(`/proc/PID/task/*/schedstat`), medians; load at the start {start_load}.")
print()
print("| run | program | wineserver | Wine's helpers | Xvfb | program + wineserver | values (program + wineserver) | load at each |")
print("|---|---|---|---|---|---|---|---|")
for v in ("normal", "failing", "failing-off"):
    if not by[v]:
        print(f"| {names[v]} | not measured | | | | | | |")
        continue
    both = [float(r[0]) + float(r[1]) for r in by[v]]
    print(f"| {names[v]} | {med(v, 0):.3f} % | {med(v, 1):.3f} % | {med(v, 2):.3f} % | {med(v, 3):.3f} % "
          f"| {statistics.median(both):.3f} % | {' '.join('%.3f' % b for b in both)} "
          f"| {'; '.join(' '.join(r[5:8]) for r in by[v])} |")
print()
if by["failing"] and by["failing-off"]:
    fail = med("failing", 0) + med("failing", 1)
    off = med("failing-off", 0) + med("failing-off", 1)
    normal = med("normal", 0) + med("normal", 1) if by["normal"] else float("nan")
    control = fail - off
    pace = [r[4] for r in by["failing"]]
    print(f"Of the failing run's {fail:.3f} % (program and wineserver; {normal:.3f} % in a normal run, "
          f"error blocks a second: {' '.join(pace)}): the edit control {control:.3f} % "
          f"({100 * control / fail:.0f} %), the program without it {off:.3f} % ({100 * off / fail:.0f} %).")
    print()
    print(f"Goal: the program's part at most a third of the failing run, or reduced: "
          f"{100 * off / fail:.0f} % {'✔' if off <= fail / 3 else '✘'}.")
PY
