#!/usr/bin/env bash
# The real program watching unattended on a virtual display, with the default signal (a
# limit-over about every 3 s):
#   1. QUORVEL_REARM=0.5, the archive on and a command that writes its environment to a file:
#      in 10 s at least three limit-overs, each with its capture, its archive entry and its
#      command run, every run's figures those of its own capture; the title counts them.
#   2. A command that sleeps past QUORVEL_ON_LIMIT_OVER_TIMEOUT is ended with what it started,
#      and the watch goes on; so it does after a command that cannot start and one that fails.
#   3. 動作停止 during the re-arm's wait: no inspection starts again.
#   4. Bad settings: the program starts, re-arms nothing and runs the default time limit.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

# Starts the program with the given variables, initializes and starts an inspection; the
# inspection button keeps the focus.
start_watch() {
  start_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE \
    -u QUORVEL_ARCHIVE_KEEP -u QUORVEL_REARM -u QUORVEL_ON_LIMIT_OVER \
    -u QUORVEL_ON_LIMIT_OVER_TIMEOUT XDG_RUNTIME_DIR="$work/xdg" "$@" "$program"
  initialize_and_inspect
}

end_watch() {
  # From the inspection button, the exit button is the next tab stop.
  xdotool key --window "$window" Tab space
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after exit"
  app_pid=
}

title() { xdotool getwindowname "$window" 2>/dev/null || true; }

# Whether a process of the group $1 still runs (a zombie waiting to be reaped runs no more).
group_runs() {
  local stat line rest state pgrp
  for stat in /proc/[0-9]*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    rest=${line##*) }   # past the command's name, which may hold spaces
    read -r state _ pgrp _ <<<"$rest"
    [ "$pgrp" = "$1" ] && [ "$state" != Z ] && return 0
  done
  return 1
}

# Waits up to $1 s for the shell condition $2.
wait_until() {
  local tries=$(($1 * 10)) _
  for _ in $(seq "$tries"); do eval "$2" && return 0; sleep 0.1; done
  return 1
}

# ---- 1. re-arm, archive and a command, each run with its own capture's figures -------------
archive=$work/archive
runs=$work/runs
mkdir "$runs"
start_watch QUORVEL_REARM=0.5 QUORVEL_ARCHIVE="$archive" \
  QUORVEL_ON_LIMIT_OVER='env | grep "^QUORVEL_" | sort >"'"$runs"'/.run-$QUORVEL_COUNT" && mv "'"$runs"'/.run-$QUORVEL_COUNT" "'"$runs"'/run-$QUORVEL_COUNT"'
sleep 10
# Stop, then let the last command finish.
xdotool key --window "$window" shift+Tab space
sleep 0.5
captures=$(find "$archive" -maxdepth 1 -name 'quorvel-*.csv' | wc -l)
wait_until 10 '[ "$(find "$runs" -name "run-*" | wc -l)" -ge "$captures" ]' || true
shown=$(title)
xdotool key --window "$window" Tab
end_watch

[ "$captures" -ge 3 ] || fail "expected at least 3 captures in 10 s, found $captures"
indexed=$(($(wc -l <"$archive/index.csv") - 1))
ran=$(find "$runs" -name 'run-*' | wc -l)
[ "$indexed" -eq "$captures" ] || fail "$captures copies but $indexed index lines"
[ "$ran" -eq "$captures" ] || fail "$captures captures but $ran command runs"
[[ "$shown" == *" - $captures 件" ]] || fail "title '$shown' does not count $captures limit-overs"
value() { grep "^$1=" "$2" | cut -d= -f2-; }
for n in $(seq "$captures"); do
  run=$runs/run-$n
  [ -f "$run" ] || fail "no run for limit-over $n"
  copy=$(value QUORVEL_ARCHIVED "$run")
  [ -f "$copy" ] || fail "run $n: archived copy '$copy' is not there"
  [ "$(value QUORVEL_CAPTURE "$run")" = "$work/Quorvel.csv" ] || fail "run $n: capture path"
  [ "$(value QUORVEL_COUNT "$run")" = "$n" ] || fail "run $n: count"
  [ "$(value QUORVEL_DRIVER "$run")" = simulated ] || fail "run $n: driver $(value QUORVEL_DRIVER "$run")"
  [ "$(value QUORVEL_DEVICE "$run")" = AIO000 ] || fail "run $n: device"
  # The index line of this copy: time,trigger_index,delivered,min,max,upper,lower,pre_trigger,csv,png
  line=$(tr -d '\r' <"$archive/index.csv" | grep ",$(basename "$copy"),") || fail "run $n: $copy not indexed"
  IFS=, read -r time index delivered min max upper lower pre _ _ <<<"$line"
  [ "$(value QUORVEL_TIME "$run")" = "$time" ] || fail "run $n: time $(value QUORVEL_TIME "$run"), index $time"
  [ "$(value QUORVEL_TRIGGER_INDEX "$run")" = "$index" ] || fail "run $n: trigger index"
  [ "$(value QUORVEL_DELIVERED "$run")" = "$delivered" ] || fail "run $n: delivered"
  [ "$(value QUORVEL_PRE_TRIGGER "$run")" = "$pre" ] || fail "run $n: pre-trigger"
  for v in MIN_V:$min MAX_V:$max UPPER_V:$upper LOWER_V:$lower; do
    name=${v%%:*} want=${v#*:}
    awk -v a="$(value "QUORVEL_$name" "$run")" -v b="$want" 'BEGIN { exit !(a + 0 == b + 0) }' ||
      fail "run $n: $name $(value "QUORVEL_$name" "$run"), index $want"
  done
  # The block itself: delivered values, whose extremes are the run's.
  body=$(tail -n +2 "$copy" | tr -d '\r')
  [ "$(wc -l <<<"$body")" -eq "$delivered" ] || fail "run $n: copy has another count"
  read -r lo hi < <(awk 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 } END { print lo, hi }' <<<"$body")
  awk -v a="$lo" -v b="$(value QUORVEL_MIN_V "$run")" -v c="$hi" -v d="$(value QUORVEL_MAX_V "$run")" \
    'BEGIN { exit !(a + 0 == b + 0 && c + 0 == d + 0) }' || fail "run $n: block's extremes $lo $hi"
done
# The last capture is the last run's.
cmp "$work/Quorvel.csv" "$(value QUORVEL_ARCHIVED "$runs/run-$captures")" || fail "Quorvel.csv is not the last run's capture"
echo "re-arm: $captures limit-overs, $captures captures, $indexed index lines, $ran command runs; title '$shown'"

# ---- 2. failing commands: the watch goes on ------------------------------------------------
pids=$work/pids
mkdir "$pids"
start_watch QUORVEL_REARM=0 QUORVEL_ON_LIMIT_OVER_TIMEOUT=1 \
  QUORVEL_ON_LIMIT_OVER='echo $$ >"'"$pids"'/$QUORVEL_COUNT"; sleep 30 & wait'
wait_until 20 '[ -f "$pids/3" ]' || fail "a sleeping command held up the next limit-overs: $(ls "$pids")"
first=$(cat "$pids/1")
kill -0 "$first" 2>/dev/null && fail "the command of limit-over 1 still runs past its time limit"
group_runs "$first" && fail "what the command of limit-over 1 started still runs"
shown=$(title)
end_watch
echo "time limit: commands ended, watch went on to '$shown'"

start_watch QUORVEL_REARM=0 QUORVEL_ON_LIMIT_OVER="$work/no/such/command"
wait_until 15 '[[ "$(title)" == *" - 2 件" ]]' ||
  fail "no second limit-over after a command that cannot start: '$(title)'"
end_watch
grep -q "no/such/command" "$work/program.log" || fail "the shell's complaint did not reach standard error"
echo "cannot start: the watch went on, the shell's message on standard error"

start_watch QUORVEL_REARM=0 QUORVEL_ON_LIMIT_OVER='echo "to stdout $QUORVEL_COUNT"; exit 3'
wait_until 15 '[[ "$(title)" == *" - 2 件" ]]' || fail "no second limit-over after a failing command"
end_watch
grep -q "to stdout 1" "$work/program.log" || fail "the command's output did not reach standard error"
echo "failing command: the watch went on, its output on standard error"

# ---- 3. 動作停止 during the wait -----------------------------------------------------------
start_watch QUORVEL_REARM=2 QUORVEL_ARCHIVE="$work/stopped"
wait_until 10 '[[ "$(title)" == *" - 1 件" ]]' || fail "no limit-over to stop after"
xdotool key --window "$window" shift+Tab space
sleep 5
shown=$(title)
[[ "$shown" == *" - 1 件" ]] || fail "an inspection re-armed after 動作停止: '$shown'"
xdotool key --window "$window" Tab
end_watch
echo "stop during the wait: nothing re-armed in 5 s, title '$shown'"

# ---- 4. bad settings ----------------------------------------------------------------------
start_watch QUORVEL_REARM=-1 QUORVEL_ON_LIMIT_OVER_TIMEOUT=soon QUORVEL_ARCHIVE="$work/bad" \
  QUORVEL_ON_LIMIT_OVER='echo "ran for $QUORVEL_COUNT"' 
caption=$(title)
[[ "$caption" != *"件"* ]] || fail "a bad QUORVEL_REARM still counts in the title: '$caption'"
wait_until 10 '[ "$(find "$work/bad" -name "quorvel-*.csv" 2>/dev/null | wc -l)" -ge 1 ]' || fail "no capture"
sleep 4.5
[ "$(find "$work/bad" -name 'quorvel-*.csv' | wc -l)" -eq 1 ] || fail "a bad QUORVEL_REARM re-armed"
end_watch
grep -q "ran for 1" "$work/program.log" || fail "a bad time limit kept the command from running"
echo "bad settings: one capture, no re-arm, the command still ran; title '$caption'"
