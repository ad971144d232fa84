#!/usr/bin/env bash
# Kills during slowed writes: the writer of power_cut.sh (a capture over the earlier one, then its
# archived copy, picture and index line) runs RUNS times under strace, every write slowed by
# 20 ms, and is killed (SIGKILL) at a random moment of each run. Afterwards no file under a
# capture's name may be cut: Quorvel.csv and every archived copy hold 1001 lines, every picture
# is a whole PNG, every index line names a copy and a picture that exist.
#
#   tests/reliability/archive_kills.sh build/tests/reliability/reliability_tests [RUNS]
set -euo pipefail
tests=$(realpath "$1")
runs=${2:-40}
command -v strace >/dev/null || { echo "SKIP: no strace here"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
printf 'earlier\r\n' > "$work/Quorvel.csv"
killed=0
for i in $(seq "$runs"); do
  rm -f "$work/writer.pid"
  # The writer records its own process id, then becomes the writer: that id is the one killed.
  QUORVEL_POWER_CUT_DIR="$work" strace -f -qq -o /dev/null -e trace=write \
    -e inject=write:delay_enter=20000 \
    sh -c 'echo $$ > "$0/writer.pid"; exec "$1" --gtest_filter=PowerCutWriter.*' \
    "$work" "$tests" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(( RANDOM % 400 + 10 ))"
  writer=$(cat "$work/writer.pid" 2>/dev/null || true)
  if [ -n "$writer" ] && kill -KILL "$writer" 2>/dev/null; then killed=$((killed + 1)); fi
  wait "$pid" 2>/dev/null || true
done
fail=0
lines=$(wc -l < "$work/Quorvel.csv")
if [ "$lines" -ne 1 ] && [ "$lines" -ne 1001 ]; then echo "CUT: Quorvel.csv has $lines lines"; fail=1; fi
copies=0 pictures=0
for f in "$work"/archive/quorvel-*.csv; do
  [ -e "$f" ] || continue
  copies=$((copies + 1))
  n=$(wc -l < "$f")
  [ "$n" -eq 1001 ] || { echo "CUT: $(basename "$f") has $n lines"; fail=1; }
done
for f in "$work"/archive/quorvel-*.png; do
  [ -e "$f" ] || continue
  pictures=$((pictures + 1))
  # A whole PNG ends with its IEND chunk.
  tail -c 8 "$f" | od -An -c | grep -q 'I   E   N   D' || { echo "CUT: $(basename "$f")"; fail=1; }
done
indexed=0
if [ -f "$work/archive/index.csv" ]; then
  while IFS=, read -r time _ _ _ _ _ _ _ csv png _; do
    [ "$time" = time ] && continue
    indexed=$((indexed + 1))
    png=${png%$'\r'}
    [ -f "$work/archive/$csv" ] && [ -f "$work/archive/$png" ] || { echo "DANGLING: $csv $png"; fail=1; }
  done < "$work/archive/index.csv"
fi
rm -f "$work/writer.pid"
siblings=$(find "$work" -name '.quorvel-*.tmp' | wc -l)
echo "runs $runs, killed $killed; copies $copies, pictures $pictures, index lines $indexed;" \
     "hidden siblings left $siblings (removed once older than a minute)"
exit "$fail"
