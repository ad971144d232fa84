#!/usr/bin/env bash
# The broker stopped while limit-overs happen, the station restarted meanwhile, the broker started
# again: every limit-over arrives, in order, once per id; the outage adds one log line.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"

new_broker
start_sub
start_probe probe1
send state online
send limit-over 50
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 1

stop_broker
send limit-over 60
send limit-over 70
wait_for "$work/probe1.out" '^id ' 3
wait_for "$work/probe1.out" '^log: ブローカーへの送信に失敗しました：接続が切れました：mqtt://127.0.0.1:'"$port"'：' 1
for _ in $(seq 40); do [ "$(spooled)" -eq 2 ] && break; sleep 0.05; done
[ "$(spooled)" -eq 2 ] || fail "$(spooled) messages in the spool, not 2"
# The station keeps trying (at growing pauses) without another line for this outage.
sleep 3
[ "$(count_lines "$work/probe1.out" '^log: ')" -eq 1 ] || fail "more than one log line for one outage"

# The program ends and starts again while the broker is still away.
quit_probe
[ "$(spooled)" -eq 2 ] || fail "the spool lost messages at the program's end: $(spooled)"
start_probe probe2
send state online
send limit-over 80
wait_for "$work/probe2.out" '^id ' 1
wait_for "$work/probe2.out" '^log: ブローカーへの送信に失敗しました：接続できません：mqtt://127.0.0.1:'"$port"'：接続を拒否されました' 1
for _ in $(seq 40); do [ "$(spooled)" -eq 3 ] && break; sleep 0.05; done
[ "$(spooled)" -eq 3 ] || fail "$(spooled) messages in the spool, not 3"

start_broker
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 4 30
grep -h '^id ' "$work/probe1.out" "$work/probe2.out" | cut -d' ' -f2 >"$work/sent"
python3 "$here/check_messages.py" "$work/sub.out" ids >"$work/received"
diff "$work/sent" "$work/received" || fail "not every limit-over once, in order"
for _ in $(seq 40); do [ "$(spooled)" -eq 0 ] && break; sleep 0.05; done
[ "$(spooled)" -eq 0 ] || fail "$(spooled) messages left in the spool"
wait_for "$work/sub.out" '"state":"online"' 2
quit_probe
[ "$(count_lines "$work/probe2.out" '^log: ')" -eq 1 ] || fail "more than one log line for one outage"
echo "broker: 2 limit-overs during an outage and 1 after a restart arrived once each, in order"
