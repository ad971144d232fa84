#!/usr/bin/env bash
# A failing broker (and a failing archive) seen outside the window's log: the real program with its broker away shows
# it in the title after the program's name and says it on standard error, once per outage,
# however many commands replace the log meanwhile; the broker up, the title drops it and the
# retained state names the device; the broker gone again, the title and standard error say so.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"
# shellcheck source=../net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"

new_broker
stop_broker
# The archive's folder cannot be made (a file is in its place): each archive fails.
: >"$work/not-a-folder"
launch_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
  -u QUORVEL_MQTT_TOPIC -u QUORVEL_MQTT_CA QUORVEL_ARCHIVE="$work/not-a-folder/archive" \
  XDG_RUNTIME_DIR="$work/xdg" XDG_STATE_HOME="$work/state" \
  QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION=st1 \
  QUORVEL_MQTT_USER=station QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
app_pid=$PROGRAM_PID
window=$PROGRAM_WINDOW
title() { LC_ALL=C.UTF-8 xdotool getwindowname "$window" 2>/dev/null || true; }
# until_title TEXT SECONDS
until_title() {
  for _ in $(seq $(($2 * 20))); do [ "$(title)" = "$1" ] && return 0; sleep 0.05; done
  fail "title: '$(title)', not '$1'"
}
name='DC電圧の異常検出（高速版）'
down="$name - ブローカー未接続 - 模擬ボード"
up="$name - 模擬ボード"
refused="ブローカーへの送信に失敗しました：接続できません：mqtt://127.0.0.1:$port：接続を拒否されました"
lost="ブローカーへの送信に失敗しました：接続が切れました：mqtt://127.0.0.1:$port：ブローカーが接続を閉じました"

until_title "$down" 10
wait_for "$work/program.log" "^$refused\$" 1
import -window "$window" "$work/down.png" 2>/dev/null || true
[ -n "${QUORVEL_SCREENSHOT_DIR:-}" ] && cp "$work/down.png" "$QUORVEL_SCREENSHOT_DIR/broker-down.png"

# Commands that replace the log: the title still says it; standard error said it once.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key --window "$window" space
sleep 0.3
xdotool key --window "$window" Tab space
sleep 3  # several reconnects, refused each time
[ "$(title)" = "$down" ] || fail "title after the commands: $(title)"
[ "$(count_lines "$work/program.log" "^$refused\$")" -eq 1 ] || fail "not one line on standard error"

start_broker
until_title "$up" 10
for _ in $(seq 50); do
  retained=$(mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret \
    -t quorvel/st1/state --retained-only -C 1 -W 2 2>/dev/null || true)
  [[ "$retained" == *'"state":"free-run"'*'"device":"AIO000"'*'"problem":null'* ]] && break
  sleep 0.1
done
[[ "$retained" == *'"state":"free-run"'*'"device":"AIO000"'*'"problem":null'* ]] ||
  fail "retained state with the broker up: $retained"

# A limit-over whose archive fails: its line on standard error, and in the state as its problem.
xdotool key --window "$window" Tab Tab Tab Tab space
wait_for "$work/program.log" '^アーカイブの保存に失敗しました：' 1 30
problem=
for _ in $(seq 100); do
  retained=$(mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret \
    -t quorvel/st1/state --retained-only -C 1 -W 2 2>/dev/null || true)
  problem=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["problem"] or "")' \
    "$retained" 2>/dev/null || true)
  [ -n "$problem" ] && break
  sleep 0.1
done
[ "$problem" = "$(grep -m 1 '^アーカイブの保存に失敗しました：' "$work/program.log")" ] ||
  fail "the state's problem: '$problem'"

stop_broker
until_title "$down" 20
wait_for "$work/program.log" "^$lost\$" 1
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
echo "broker: down in the title and on standard error, once per outage; up again in the title"
