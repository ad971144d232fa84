#!/usr/bin/env bash
# The broker away for a minute while the real program keeps tripping, and the program restarted
# in that minute: afterwards every limit-over the archive recorded must have reached the broker,
# in order, each once (one message per id, one id per limit-over). About two minutes.
#
#   bench/broker_outage.sh PROGRAM [OUTAGE_SECONDS [exit|kill]]
#       prints the figures; exit 1 when one is off. The restart in the outage ends the program
#       through its exit button (exit, the default) or with SIGKILL (kill).
set -euo pipefail
# shellcheck source=../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../scripts/lib/e2e_preamble.sh" "$1"
outage=${2:-60}
restart=${3:-exit}
# shellcheck source=../tests/net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"
new_broker
start_sub

run=0
start_station() {
  run=$((run + 1))
  start_program "$work/program$run.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
    XDG_RUNTIME_DIR="$work/xdg" XDG_STATE_HOME="$work/state" QUORVEL_ARCHIVE="$work/archive" \
    QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION=st1 QUORVEL_MQTT_USER=station \
    QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
  xdotool key --window "$window" space   # initialize
  sleep 0.3
  xdotool key --window "$window" Tab Tab Tab Tab Tab
}
# Inspection again and again for SECONDS: the default signal trips about 1 s after each start;
# the next start follows each limit-over as soon as the archive has it.
inspect_for() {
  local until=$((SECONDS + $1)) had
  while [ $SECONDS -lt $until ]; do
    had=$(archived)
    xdotool key --window "$window" space
    for _ in $(seq 50); do [ "$(archived)" -gt "$had" ] && break; sleep 0.1; done
    sleep 0.2
  done
}
end_program() {  # through the exit button, the tab stop after the inspection button
  xdotool key --window "$window" Tab space
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
archived() { [ -f "$work/archive/index.csv" ] && tail -n +2 "$work/archive/index.csv" | wc -l || echo 0; }

start_station
inspect_for 8
before=$(archived)
stop_broker
echo "broker stopped after $before limit-overs"
inspect_for $((outage / 2))
if [ "$restart" = kill ]; then
  sleep 0.5  # the last limit-over's message handed to the spool (the archive has it already)
  kill -9 "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
else
  end_program
fi
echo "program ended ($restart) with $(spooled) limit-overs waiting in the spool"
start_station
inspect_for $((outage - outage / 2))
during=$(($(archived) - before))
echo "broker away ${outage} s: $during limit-overs, $(spooled) waiting"
start_broker
started=$SECONDS
total=$(archived)
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' "$total" 60
echo "all $total delivered $((SECONDS - started)) s after the broker returned"
end_program

# The archive's times, in order, against the messages' times and ids, in arrival order.
tail -n +2 "$work/archive/index.csv" | cut -d, -f1 >archive_times
python3 - "$work/sub.out" archive_times <<'PY'
import json, sys
msgs = []
for line in open(sys.argv[1], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic == "quorvel/st1/limit-over":
        msgs.append(json.loads(payload))
times = [t.strip() for t in open(sys.argv[2])]
# QoS 1 may bring a message twice, under its one id: a subscriber drops those.
seen, unique = set(), []
for m in msgs:
    if m["id"] not in seen:
        seen.add(m["id"])
        unique.append(m)
print(f"archive {len(times)} limit-overs; broker {len(msgs)} messages, {len(unique)} ids "
      f"({len(msgs) - len(unique)} repeated under their id)")
assert [m["time"] for m in unique] == times, "not every limit-over, or not in order"
assert len({m["time"] for m in unique}) == len(unique), "one limit-over under two ids"
print("every limit-over arrived once, in order")
PY
