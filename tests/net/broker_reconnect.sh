#!/usr/bin/env bash
# After any reconnect the broker's retained state is the station's true one again, within 5 s:
# the broker restarted, and the TCP connection cut (a relay killed and started again), over plain
# MQTT and over TLS. The state is sent anew (a higher seq, a fresh time, the same since), not
# left to the will's "offline"; each outage adds one log line.
#   broker_reconnect.sh PROBE plain|tls
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"
mode=$2
proxy_pid=
trap 'set +e; [ -n "$proxy_pid" ] && kill -9 "$proxy_pid" 2>/dev/null; cleanup_broker_lib' EXIT

sub_args=()
scheme=mqtt
probe_env=()
if [ "$mode" = tls ]; then
  test_authorities ca
  new_broker tls
  sub_args=(--cafile "$work/ca.pem")
  scheme=mqtts
  probe_env=(QUORVEL_MQTT_CA="$work/ca.pem")
else
  new_broker
fi

# retained: the broker's retained state of st1 now, as a fresh subscriber gets it.
retained() {
  mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret "${sub_args[@]}" \
    -t quorvel/st1/state --retained-only -C 1 -W 1 2>/dev/null || true
}
field() { python3 -c 'import json,sys; v=json.loads(sys.argv[1]).get(sys.argv[2]); print(v)' "$1" "$2"; }
# until_retained STATE SECONDS: the retained state is STATE within SECONDS; prints it.
until_retained() {
  local deadline=$((SECONDS + $2)) now
  while :; do
    now=$(retained)
    [[ "$now" == *"\"state\":\"$1\""* ]] && { echo "$now"; return 0; }
    [ "$SECONDS" -ge "$deadline" ] && { echo "retained: $now" >&2; return 1; }
    sleep 0.1
  done
}

start_proxy() {
  python3 "$here/tcp_proxy.py" "$proxy_port" "$port" >"$work/proxy.out" 2>&1 &
  proxy_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/proxy.out" 2>/dev/null && return 0; sleep 0.05; done
  fail "the relay did not start"
}

# 1. The broker restarted.
start_probe direct QUORVEL_MQTT="$scheme://127.0.0.1:$port" "${probe_env[@]}"
send state online
send state armed
before=$(until_retained armed 10) || fail "$mode: never armed"
stop_broker
start_broker
start=$SECONDS
after=$(until_retained armed 5) || fail "$mode: not armed again within 5 s of the broker's restart"
[ "$(field "$after" seq)" -gt "$(field "$before" seq)" ] || fail "$mode: the state was not sent anew"
[ "$(field "$after" since)" = "$(field "$before" since)" ] || fail "$mode: since changed: $after"
[ "$(field "$after" epoch)" = "$(field "$before" epoch)" ] || fail "$mode: another epoch"
echo "$mode: armed again $((SECONDS - start)) s after the broker's restart"
# A longer outage: refused reconnects (over TLS too) are noticed at once and tried again at least
# every 5 s (with its random spread), so the state is back within 5 s of the pause plus 2.
stop_broker
sleep 8
start_broker
start=$SECONDS
until_retained armed 7 >/dev/null || fail "$mode: not armed again within 7 s after an 8 s outage"
echo "$mode: armed again $((SECONDS - start)) s after an 8 s outage"
quit_probe
[ "$(count_lines "$work/direct.out" '^log: ')" -eq 2 ] || fail "$mode: not one log line per outage"

# 2. The connection cut: the relay killed (the broker sends the will) and started again.
proxy_port=$(free_port)
start_proxy
start_probe relayed QUORVEL_MQTT="$scheme://127.0.0.1:$proxy_port" "${probe_env[@]}"
send state armed
before=$(until_retained armed 10) || fail "$mode: never armed through the relay"
for cut in 1 2 3; do
  kill -9 "$proxy_pid"
  wait "$proxy_pid" 2>/dev/null || true
  until_retained offline 20 >/dev/null || fail "$mode: no will after cut $cut"
  start_proxy
  start=$SECONDS
  after=$(until_retained armed 5) || fail "$mode: not armed again within 5 s after cut $cut"
  [ "$(field "$after" seq)" -gt "$(field "$before" seq)" ] || fail "$mode: not sent anew after cut $cut"
  before=$after
  echo "$mode: armed again $((SECONDS - start)) s after cut $cut"
done
quit_probe
[ "$(count_lines "$work/relayed.out" '^log: ')" -eq 3 ] || fail "$mode: not one log line per cut"
echo "broker ($mode): the retained state true again after a restart and three cuts"
