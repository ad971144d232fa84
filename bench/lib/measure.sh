# shellcheck shell=bash
# Sourced by the bench scripts that measure a whole process from outside: its processor time,
# the cores it runs on, the machine's load, its own display and the clean-up at exit.
#
#   sched_ns PID...          processor time of each whole process in ns, one line each: every
#                            thread the scheduler ran for it, the ones that ended included (the
#                            process's CPU clock, clock_getcpuclockid; /proc/PID/task/*/schedstat
#                            would lose the time of a thread that ended within the window). 0 for
#                            a process that is gone.
#   thread_ns PID            one line per live thread: id, name (blanks made _), ns, times run.
#   share_pct NS0 NS1 T0 T1  the processor time between two readings in % of one core.
#   now_s                    the wall clock in seconds, with nanoseconds.
#   load_avg                 the machine's 1-, 5- and 15-minute load ("2.37 1.73 2.40").
#   load_1                   the 1-minute load alone.
#   least_busy_cores N       the N cores that were idlest over the last half second, as
#                            "3,11"; QUORVEL_BENCH_CORES="A,B,C" fixes them instead.
#   pick_cores               sets BENCH_PROGRAM_CORES ("A,B") and BENCH_DISPLAY_CORE (C), the
#                            three idlest cores: the measured program on two, so that its worker
#                            threads need not wait for its window thread's core, its X server on
#                            the third. With QUORVEL_BENCH_CORES of two cores: one each.
#   pinned CMD [ARG...]      runs CMD pinned to BENCH_PROGRAM_CORES (taskset), in the foreground.
#   start_pinned LOG CMD [ARG...]
#                            starts CMD pinned to BENCH_PROGRAM_CORES in the background, its output
#                            in LOG; sets BENCH_PID (the program itself: taskset execs it) and
#                            tracks it for the clean-up.
#   start_pinned_display     start_virtual_display (scripts/lib/virtual_display.sh), its X
#                            server pinned to BENCH_DISPLAY_CORE.
#   measure_window PID SECONDS
#                            sleeps SECONDS and prints "SHARE XVFB_SHARE LOAD1 LOAD5 LOAD15": the
#                            process's and the display's share over that window, the load as the
#                            window began.
#   wait_for_title PID TITLE  waits (30 s at most) for a visible window named TITLE while PID
#                            runs, for programs that do not name their process on the window.
#   bench_work_dir           makes $work (a scratch folder with a private $work/xdg) and sets
#                            the EXIT trap that cleans up.
#   bench_track PID / bench_untrack PID
#                            a process the clean-up ends at exit, unless it was untracked.
#   bench_alive PID          true while the process runs.
#   bench_stop PID           ends a tracked process (TERM, then KILL after 3 s) and waits for it.
#   bench_cleanup            ends every tracked process, stops the display, removes $work;
#                            BENCH_CLEANUP_HOOK (a function name) runs after that, where a
#                            script needs more.
# Needs scripts/lib/virtual_display.sh sourced first for the display functions, python3, taskset.

sched_ns() {
  python3 - "$@" <<'PY'
import glob, sys, time

for arg in sys.argv[1:]:
    pid = int(arg)
    try:
        # The process's CPU-time clock: the scheduler's time of every thread, the ended ones too.
        print(time.clock_gettime_ns(((~pid) << 3) | 2))
    except OSError:
        total = 0
        for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
            try:
                total += int(open(path).read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
        print(total)
PY
}

thread_ns() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm" 2>/dev/null)" \
      "$(awk '{print $1, $3}' "$t/schedstat" 2>/dev/null)"
  done
}

share_pct() {
  awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" 'BEGIN {printf "%.4f\n", 100 * (b - a) / 1e9 / (e - s)}'
}

now_s() { date +%s.%N; }
load_avg() { cut -d' ' -f1-3 /proc/loadavg; }
load_1() { cut -d' ' -f1 /proc/loadavg; }

least_busy_cores() {
  local n=$1
  if [ -n "${QUORVEL_BENCH_CORES:-}" ]; then
    echo "$QUORVEL_BENCH_CORES"
    return
  fi
  local allowed
  allowed=$(taskset -pc $$ | sed 's/.*: //')
  python3 - "$n" "$allowed" <<'PY'
import sys, time

n, allowed = int(sys.argv[1]), sys.argv[2]
cores = set()
for part in allowed.split(","):
    lo, _, hi = part.partition("-")
    cores.update(range(int(lo), int(hi or lo) + 1))

def idle():
    out = {}
    for line in open("/proc/stat"):
        name, *f = line.split()
        if name.startswith("cpu") and name != "cpu":
            f = list(map(int, f))
            out[int(name[3:])] = (f[3] + f[4], sum(f[:8]))  # idle + iowait, total
    return out

a = idle()
time.sleep(0.5)
b = idle()
busy = []
for c in sorted(cores & a.keys() & b.keys()):
    total = b[c][1] - a[c][1]
    busy.append(((1 - (b[c][0] - a[c][0]) / total) if total else 1.0, c))
busy.sort()
print(",".join(str(c) for _, c in busy[:n]))
PY
}

pick_cores() {
  local list
  IFS=, read -r -a list <<<"$(least_busy_cores 3)"
  case ${#list[@]} in
    0) BENCH_PROGRAM_CORES=0 BENCH_DISPLAY_CORE=0 ;;
    1) BENCH_PROGRAM_CORES=${list[0]} BENCH_DISPLAY_CORE=${list[0]} ;;
    2) BENCH_PROGRAM_CORES=${list[0]} BENCH_DISPLAY_CORE=${list[1]} ;;
    *) BENCH_PROGRAM_CORES=${list[0]},${list[1]} BENCH_DISPLAY_CORE=${list[2]} ;;
  esac
}

pinned() {
  [ -n "${BENCH_PROGRAM_CORES:-}" ] || pick_cores
  taskset -c "$BENCH_PROGRAM_CORES" "$@"
}

start_pinned() {
  local log=$1
  shift
  [ -n "${BENCH_PROGRAM_CORES:-}" ] || pick_cores
  taskset -c "$BENCH_PROGRAM_CORES" "$@" >"$log" 2>&1 &
  BENCH_PID=$!
  bench_track "$BENCH_PID"
}

start_pinned_display() {
  [ -n "${BENCH_DISPLAY_CORE:-}" ] || pick_cores
  start_virtual_display || return 1
  taskset -a -p -c "$BENCH_DISPLAY_CORE" "$VIRTUAL_DISPLAY_PID" >/dev/null
}

measure_window() {
  local pid=$1 seconds=$2 load t0 t1 a0 a1 x0 x1
  load=$(load_avg)
  t0=$(now_s)
  read -r a0 x0 < <(sched_ns "$pid" "${VIRTUAL_DISPLAY_PID:-0}" | paste -sd' ')
  sleep "$seconds"
  t1=$(now_s)
  read -r a1 x1 < <(sched_ns "$pid" "${VIRTUAL_DISPLAY_PID:-0}" | paste -sd' ')
  printf '%s %s %s\n' "$(share_pct "$a0" "$a1" "$t0" "$t1")" "$(share_pct "$x0" "$x1" "$t0" "$t1")" \
    "$load"
}

wait_for_title() {
  local pid=$1 title=$2 _
  for _ in $(seq 600); do
    xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1 | grep . && return 0
    bench_alive "$pid" || break
    sleep 0.05
  done
  echo "No window named \"$title\" appeared." >&2
  return 1
}

BENCH_TRACKED=()
bench_track() { BENCH_TRACKED+=("$1"); }
bench_untrack() {
  local keep=() p
  for p in "${BENCH_TRACKED[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  BENCH_TRACKED=("${keep[@]}")
}

# A process that runs (an ended child not yet waited for is a zombie and counts as ended).
bench_alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

bench_stop() {
  local pid=$1 _
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 60); do bench_alive "$pid" || break; sleep 0.05; done
  bench_alive "$pid" && kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  bench_untrack "$pid"
}

bench_cleanup() {
  set +e
  local p
  for p in "${BENCH_TRACKED[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${BENCH_TRACKED[@]}"; do wait "$p" 2>/dev/null; done
  BENCH_TRACKED=()
  declare -F stop_virtual_display >/dev/null && stop_virtual_display
  [ -n "${BENCH_CLEANUP_HOOK:-}" ] && "$BENCH_CLEANUP_HOOK"
  [ -n "${work:-}" ] && [ -z "${KEEP_WORK:-}" ] && rm -rf "$work"
  return 0
}

bench_work_dir() {
  work=$(mktemp -d)
  mkdir -m 700 "$work/xdg"
  trap bench_cleanup EXIT
}
