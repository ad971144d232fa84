#!/usr/bin/env bash
# Three limit-overs reach the broker as three messages with their captures' figures; the states
# go out retained, in order; a station killed without a goodbye goes "offline" by its will.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"

new_broker
start_sub
# The line engineer's view, through the script the guide names.
printf 'watcher-secret\n' >"$work/watcher.pw"
QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_MQTT_USER=watcher \
  QUORVEL_MQTT_PASSWORD_FILE="$work/watcher.pw" \
  "$here/../../scripts/line-watch.sh" -C 13 >"$work/watch.out" 2>&1 &
watch_pid=$!
mkdir "$work/captures"
start_probe probe QUORVEL_PROBE_CAPTURES="$work/captures"
send state online
# Once connected every state goes out in order (while the broker is away only the newest).
wait_for "$work/sub.out" '"state":"online"' 1
send state free-run
send state armed
for i in 1 2 3; do
  send limit-over $((200 * i))
  send state tripped
  send state armed
done
send state stopped
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 3
wait_for "$work/sub.out" '"state":"stopped"' 1

[ "$(python3 "$here/check_messages.py" "$work/sub.out" captures "$work/captures")" = 3 ] ||
  fail "the messages do not hold their captures' figures"
python3 "$here/check_messages.py" "$work/sub.out" ids >"$work/received"
grep '^id ' "$work/probe.out" | cut -d' ' -f2 >"$work/sent"
diff "$work/sent" "$work/received" || fail "limit-overs not as sent, in order"
python3 "$here/check_messages.py" "$work/sub.out" states | cut -d' ' -f1 | tr '\n' ' ' >"$work/states"
[ "$(cat "$work/states")" = "online free-run armed tripped armed tripped armed tripped armed stopped " ] ||
  fail "states: $(cat "$work/states")"
[ "$(count_lines "$work/probe.out" '^log: ')" -eq 0 ] || fail "log lines while all went well"
wait "$watch_pid" || fail "line-watch.sh: $(cat "$work/watch.out")"
grep -Eq '^[0-9T:.+-]+  st1  LIMIT-OVER #3  min 2\.500 max 10\.505  upper 10\.000 lower -10\.000  600 values  id st1-' \
  "$work/watch.out" || fail "line-watch.sh: $(cat "$work/watch.out")"
grep -Eq '^[0-9T:.+-]+  st1  stopped    AIO000 \(simulated\)$' "$work/watch.out" ||
  fail "line-watch.sh: $(cat "$work/watch.out")"

# Killed: the broker sends the will, retained.
kill_probe
wait_for "$work/sub.out" '"state":"offline"' 1
retained=$(mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -t quorvel/st1/state -C 1 -W 5)
[[ "$retained" == *'"state":"offline"'* ]] || fail "retained state after the kill: $retained"
[ "$(spooled)" -eq 0 ] || fail "$(spooled) messages left in the spool"
echo "broker: 3 limit-overs with their figures, 10 states in order, offline by the will"
