#!/usr/bin/env bash
# One station, one owner: a second program with the same station and topic says once why it has
# no broker link and runs without it, the first one's spool untouched; the same station under
# another topic is a station of its own. Once the broker is there the first one's limit-overs
# arrive, all of them.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"
prefix='^log: ブローカーへの送信に失敗しました：'

new_broker
start_sub
stop_broker
start_probe first
send state armed
for n in 10 20 30; do send limit-over $n; done
wait_for "$work/first.out" '^id ' 3
for _ in $(seq 100); do [ "$(spooled)" -eq 3 ] && break; sleep 0.05; done
[ "$(spooled)" -eq 3 ] || fail "$(spooled) in the first one's spool, not 3"

# The second program: the probe again, same station and topic, run to its end.
printf 'limit-over 40\nlimit-over 50\n' | env -u QUORVEL_MQTT_TOPIC XDG_STATE_HOME="$work/state" \
  QUORVEL_STATION=st1 QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_MQTT_USER=station \
  QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$probe" >"$work/second.out" 2>"$work/second.err" ||
  fail "the second program ended with an error"
wait_for "$work/second.out" '^id ' 2
busy="送信待ちのフォルダを使えません：$(spool_shown st1)：同じ局名とトピックの別のプログラムが使っています。このプログラムはブローカーに接続しません"
wait_for "$work/second.out" "${prefix}${busy}\$" 1
# Also on standard error, for whoever runs it without a window.
wait_for "$work/second.err" "^ブローカーへの送信に失敗しました：${busy}${stderr_eol}" 1
[ "$(spooled)" -eq 3 ] || fail "the second program touched the first one's spool: $(spooled)"

# The same station under another topic: its own folder, its own client; no refusal.
start_broker
line4=$work/line4
mkfifo "$line4.in"
env XDG_STATE_HOME="$work/state" QUORVEL_STATION=st1 QUORVEL_MQTT_TOPIC=plant4/line4 \
  QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_MQTT_USER=station \
  QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$probe" <"$line4.in" >"$line4.out" 2>&1 &
line4_pid=$!
exec 5>"$line4.in"
echo "state armed" >&5
for _ in $(seq 100); do
  r=$(mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -t plant4/line4/st1/state \
      --retained-only -C 1 -W 1 2>/dev/null || true)
  [[ "$r" == *'"state":"armed"'* ]] && break
  sleep 0.1
done
[[ "$r" == *'"state":"armed"'* ]] || fail "the station under another topic: $r"

# The first one delivers all it kept; the second one never connected.
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 3 30
python3 "$here/check_messages.py" "$work/sub.out" ids >"$work/received"
grep '^id ' "$work/first.out" | cut -d' ' -f2 >"$work/sent"
diff "$work/sent" "$work/received" || fail "the first one's limit-overs not all, in order"
grep -q "quorvel-plant4/line4/st1" "$work/broker.log" || fail "no client id with the topic"
grep -c "New client connected.*quorvel-quorvel/st1" "$work/broker.log" >"$work/first-connections" || true
[ "$(cat "$work/first-connections")" -eq 1 ] || fail "quorvel/st1 connected $(cat "$work/first-connections") times"
exec 5>&-
wait "$line4_pid" || fail "the station under another topic ended with an error"
quit_probe
[ "$(count_lines "$work/second.out" '^log: ')" -eq 1 ] || fail "the second program: not one log line"
echo "broker: one owner per station and topic; the second one said why and lost nothing of the first's"
