#!/usr/bin/env bash
# bench/lib/measure.sh: the processor time of a whole process counts a thread that ended (a sum
# over /proc/PID/task would lose it), a process that is gone reads 0, the share's arithmetic, the
# choice of cores, and the clean-up that ends what a script started and removes its folder.
#
#   measure_helpers.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: measure_helpers.sh SOURCE_DIR}
# shellcheck source=../../bench/lib/measure.sh
. "$src/bench/lib/measure.sh"
failures=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkfifo "$scratch/ready" "$scratch/go"

# A process whose one extra thread runs 0.3 s of processor time and ends; then it says so and
# waits for its input to close.
python3 - "$scratch/ready" "$scratch/go" <<'PY' &
import sys, threading, time

def burn():
    while time.thread_time() < 0.3:
        pass

t = threading.Thread(target=burn)
t.start()
t.join()
with open(sys.argv[1], "w") as ready:
    ready.write("done\n")
open(sys.argv[2]).read()
PY
pid=$!
exec 4<"$scratch/ready"
read -r _ <&4
exec 5>"$scratch/go"
whole=$(sched_ns "$pid")
live=$(cat /proc/"$pid"/task/*/schedstat | awk '{s += $1} END {printf "%d\n", s}')
check "the ended thread's 0.3 s are counted ($whole ns)" test "$whole" -ge 300000000
check "more than the live threads hold ($live ns)" test "$whole" -gt "$((live + 250000000))"
exec 5>&-
wait "$pid"
check "a process that is gone reads 0" test "$(sched_ns "$pid")" = 0
check "several processes, one line each" test "$(sched_ns $$ "$pid" | wc -l)" = 2

# share_pct NS0 NS1 T0 T1, table: expected percentage of one core.
while read -r a b s e want; do
  check "share_pct $a $b $s $e is $want" test "$(share_pct "$a" "$b" "$s" "$e")" = "$want"
done <<'ROWS'
0 1000000000 0 10 10.0000
0 50000000 100.5 110.5 0.5000
7 7 0 1 0.0000
ROWS

allowed=$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
n=$((allowed < 3 ? allowed : 3))
cores=$(QUORVEL_BENCH_CORES="" least_busy_cores "$n")
check "least_busy_cores $n gives $n distinct cores ($cores)" \
  test "$(tr , '\n' <<<"$cores" | sort -u | wc -l)" = "$n"
check "QUORVEL_BENCH_CORES is taken as given" \
  test "$(QUORVEL_BENCH_CORES=4,7,9 least_busy_cores 3)" = "4,7,9"
QUORVEL_BENCH_CORES=4,7,9 pick_cores
check "pick_cores: the program on two cores, its display on the third" \
  test "$BENCH_PROGRAM_CORES $BENCH_DISPLAY_CORE" = "4,7 9"
QUORVEL_BENCH_CORES=4,7 pick_cores
check "pick_cores with two cores: one each" test "$BENCH_PROGRAM_CORES $BENCH_DISPLAY_CORE" = "4 7"

# The clean-up: in a child shell, as a script's EXIT trap runs it.
out=$(bash -c '
  . "$1/bench/lib/measure.sh"
  bench_work_dir
  echo "$work"
  sleep 600 &
  bench_track $!
  echo $!
  sleep 600 &
  bench_track $!
  bench_stop $!
  if bench_alive $!; then echo "stopped one still runs"; else echo; fi
' _ "$src")
dir=$(sed -n 1p <<<"$out")
tracked=$(sed -n 2p <<<"$out")
check "bench_stop ends a process at once" test "$(sed -n 3p <<<"$out")" = ""
check "the clean-up removes the scratch folder" test ! -e "$dir"
check "the clean-up ends a tracked process" bash -c "! kill -0 $tracked 2>/dev/null"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
