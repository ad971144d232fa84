#!/usr/bin/env bash
# quorvel-line's side of the broker: over TLS with the broker's authority it takes a station's
# state and shows it; with another authority, or a wrong password, it says so on standard error,
# once, and shows nothing; when the broker goes away and comes back it says both and goes on.
#   line_broker.sh QUORVEL_LINE
set -euo pipefail
line=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../net/broker_lib.sh
. "$here/../net/broker_lib.sh" "$line"
line_pid=
trap '[ -n "$line_pid" ] && kill "$line_pid" 2>/dev/null; cleanup_broker_lib' EXIT

test_authorities ca other
new_broker tls
printf 'watcher-secret\n' >"$work/watcher.pw"
printf 'wrong\n' >"$work/wrong.pw"
mosquitto_pub -h 127.0.0.1 -p "$port" --cafile "$work/ca.pem" -u station -P station-secret -q 1 -r \
  -t quorvel/st1/state -m '{"state":"armed","time":"2026-12-22T07:45:01.123+09:00","device":"AIO000","driver":"simulated"}'

# start_line NAME CA PASSWORDFILE: quorvel-line as NAME; its output in $work/NAME.out.
start_line() {
  env -u QUORVEL_MQTT_TOPIC QUORVEL_MQTT="mqtts://127.0.0.1:$port" QUORVEL_MQTT_CA="$2" \
    QUORVEL_MQTT_USER=watcher QUORVEL_MQTT_PASSWORD_FILE="$3" QUORVEL_LINE_PORT=0 \
    QUORVEL_LINE_CLIENT_ID="line-$1" XDG_STATE_HOME="$work/$1" "$line" >"$work/$1.out" 2>&1 &
  line_pid=$!
  wait_for "$work/$1.out" 'the page is at ' 1 10
  page=$(sed -n 's/.*the page is at //p' "$work/$1.out")
}
stations() { python3 -c "import json,sys,urllib.request; d=json.load(urllib.request.urlopen('${page}api/stations')); print(' '.join(s['name']+':'+str(s['state']) for s in d['stations']))"; }
end_line() { kill "$line_pid"; wait "$line_pid" || fail "quorvel-line ended with an error"; line_pid=; }

start_line good "$work/ca.pem" "$work/watcher.pw"
wait_for "$work/good.out" ': connected$' 1 10
for _ in $(seq 100); do [ "$(stations)" = "st1:armed" ] && break; sleep 0.05; done
[ "$(stations)" = "st1:armed" ] || fail "over TLS: $(stations)"
# The broker away and back: one line each way, and what comes next is taken.
stop_broker
wait_for "$work/good.out" 'connection lost' 1 10
start_broker
wait_for "$work/good.out" ': connected$' 2 20
mosquitto_pub -h 127.0.0.1 -p "$port" --cafile "$work/ca.pem" -u station -P station-secret -q 1 -r \
  -t quorvel/st1/state -m '{"state":"tripped"}'
for _ in $(seq 100); do [ "$(stations)" = "st1:tripped" ] && break; sleep 0.05; done
[ "$(stations)" = "st1:tripped" ] || fail "after the broker came back: $(stations)"
[ "$(grep -c 'connection lost' "$work/good.out")" -eq 1 ] || fail "not one line for the outage"
end_line

for case in other password; do
  if [ "$case" = other ]; then start_line other "$work/other.pem" "$work/watcher.pw"
  else start_line password "$work/ca.pem" "$work/wrong.pw"; fi
  want=$([ "$case" = other ] && echo "certificate was not accepted" || echo "refused: ")
  wait_for "$work/$case.out" "$want" 1 10
  sleep 2.5  # it tries again meanwhile, without more lines
  [ "$(grep -c "$want" "$work/$case.out")" -eq 1 ] || fail "$case: not one line: $(cat "$work/$case.out")"
  [ -z "$(stations)" ] || fail "$case: stations shown: $(stations)"
  grep -q 'watcher-secret\|wrong' "$work/$case.out" && fail "$case: a password in the output"
  end_line
done
echo "line broker: TLS with the authority, refused with another and with a wrong password, an outage said and survived"
