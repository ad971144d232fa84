#!/usr/bin/env bash
# The real program on a virtual display with a broker of the test's own (mosquitto on 127.0.0.1
# and a free port, a password file): initialize, free run, three inspections each tripping,
# stop; mosquitto_sub sees the states in order, three limit-overs holding exactly the figures of
# their archived captures, and "offline" from the will once the program is killed.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"
# shellcheck source=../net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"

new_broker
start_sub
# The pictures, as their topics and their bytes in hex (mosquitto_sub's %x).
mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -q 1 -t 'quorvel/+/picture/+' \
  -F '%t %x' >"$work/pictures.out" 2>&1 &
pictures_pid=$!
archive=$work/archive
start_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE_KEEP \
  -u QUORVEL_MQTT_TOPIC -u QUORVEL_MQTT_CA XDG_RUNTIME_DIR="$work/xdg" XDG_STATE_HOME="$work/state" \
  QUORVEL_ARCHIVE="$archive" QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION=st1 \
  QUORVEL_MQTT_USER=station QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
wait_for "$work/sub.out" '"state":"online"' 1

# Focus on the initialize button; free run is the next tab stop, inspection four after it, and
# the inspection button keeps the focus, so Space starts the next inspection.
xdotool key --window "$window" space
sleep 0.3
xdotool key --window "$window" Tab space
wait_for "$work/sub.out" '"state":"free-run"' 1
xdotool key --window "$window" Tab Tab Tab Tab
for round in 1 2 3; do
  xdotool key --window "$window" space
  wait_for "$work/sub.out" '^quorvel/st1/limit-over ' "$round" 30
done
# The stop button is the tab stop before the inspection button.
xdotool key --window "$window" shift+Tab space
wait_for "$work/sub.out" '"state":"stopped"' 1

python3 "$root/tests/net/check_messages.py" "$work/sub.out" states | cut -d' ' -f1 | tr '\n' ' ' >states
# "online" again once initialized: now with the device.
[ "$(cat states)" = "online online free-run armed tripped armed tripped armed tripped stopped " ] ||
  fail "states: $(cat states)"
python3 - "$work/sub.out" <<'PY' || fail "limit-over messages differ from their captures"
import json, sys
n = 0
for line in open(sys.argv[1], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic != "quorvel/st1/limit-over":
        continue
    m = json.loads(payload, parse_float=str)
    n += 1
    lines = open(m["archived"], "rb").read().decode("cp932").split("\r\n")
    values = [v.strip() for v in lines[1:] if v != ""]
    assert lines[0] == "ポストトリガ開始位置：" + str(m["trigger_index"]), lines[0]
    assert m["values"] == values and m["delivered"] == len(values), m["id"]
    assert m["count"] == n and m["id"].startswith("st1-") and m["id"].endswith(f"-{n}"), m["id"]
    assert float(m["max_V"]) > float(m["upper_V"]) == 10.0, (m["max_V"], m["upper_V"])
    assert m["lower_V"] == "-10.000" and m["pre_trigger_percent"] == 50, m
    assert m["device"] == "AIO000" and m["driver"] == "simulated", m
    assert m["capture"].endswith("/Quorvel.csv"), m["capture"]
assert n == 3, n
PY

# Each limit-over's picture, after it, on TOPIC/STATION/picture/ID: the archive's PNG byte for byte.
wait_for "$work/pictures.out" '^quorvel/st1/picture/' 3
kill "$pictures_pid"
python3 - "$work/sub.out" "$work/pictures.out" <<'PY' || fail "pictures differ from the archive's"
import json, sys
archived = {}
for line in open(sys.argv[1], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic == "quorvel/st1/limit-over":
        m = json.loads(payload)
        archived[m["id"]] = m["archived"]
seen = 0
for line in open(sys.argv[2]):
    topic, _, hexed = line.strip().partition(" ")
    ident = topic.split("/")[-1]
    png = open(archived[ident][:-4] + ".png", "rb").read()
    assert bytes.fromhex(hexed) == png, ident
    seen += 1
assert seen == 3, seen
PY

kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
wait_for "$work/sub.out" '"state":"offline"' 1
echo "broker: the real program's states in order, 3 limit-overs with their captures, offline by the will"
