#!/usr/bin/env bash
# Watches a line of stations on the broker: one line per station state and per limit-over, as they
# arrive (the retained states first, one per station).
#
#   scripts/line-watch.sh [mosquitto_sub options...]
#
# It reads the same settings as the program: QUORVEL_MQTT (mqtt://HOST[:PORT] or mqtts://...),
# QUORVEL_MQTT_TOPIC (default quorvel), QUORVEL_MQTT_USER, QUORVEL_MQTT_PASSWORD_FILE and
# QUORVEL_MQTT_CA. Further options go to mosquitto_sub as they are (for example -C 10 to stop after
# ten messages). Printed, for example:
#   2026-12-22T07:45:01.123+09:00  st3  armed      AIO000 (simulated)
#   2026-12-22T07:45:02.456+09:00  st3  LIMIT-OVER #7  min 2.500 max 10.250  upper 10.000 lower -10.000  200 values  id st3-20261221T224502.456Z-7
set -euo pipefail
url=${QUORVEL_MQTT:?set QUORVEL_MQTT to the broker, mqtt://HOST[:PORT] or mqtts://HOST[:PORT]}
topic=${QUORVEL_MQTT_TOPIC:-quorvel}
args=()
case $url in
  mqtt://* | mqtts://*) ;;
  *) echo "line-watch.sh: QUORVEL_MQTT must start with mqtt:// or mqtts://" >&2; exit 2 ;;
esac
rest=${url#*://}
rest=${rest%/}
if [[ $rest == \[* ]]; then host=${rest%%]*}; host=${host#[}; port=${rest#*]}; port=${port#:}
else host=${rest%%:*}; port=; [[ $rest == *:* ]] && port=${rest#*:}; fi
[[ $url == mqtts://* ]] && { args+=(--tls-use-os-certs); port=${port:-8883}; }
port=${port:-1883}
[ -n "${QUORVEL_MQTT_CA:-}" ] && args=(--cafile "$QUORVEL_MQTT_CA")
[ -n "${QUORVEL_MQTT_USER:-}" ] && args+=(-u "$QUORVEL_MQTT_USER")
if [ -n "${QUORVEL_MQTT_PASSWORD_FILE:-}" ]; then
  # The password goes to mosquitto_sub through an options file of its own (0600, removed at the
  # end), never on its command line, where other users of the machine could read it.
  options=$(mktemp -d)
  trap 'rm -rf "$options"' EXIT
  { printf -- '-P '; head -n 1 "$QUORVEL_MQTT_PASSWORD_FILE"; } >"$options/mosquitto_sub"
  chmod 600 "$options/mosquitto_sub"
  export XDG_CONFIG_HOME=$options
fi
formatter=$(cat <<'PY'
import json, sys
for line in sys.stdin:
    topic, _, payload = line.rstrip("\n").partition(" ")
    station, kind = (["?", "?"] + topic.split("/"))[-2:]
    try:
        m = json.loads(payload, parse_float=str)
    except ValueError:
        print(f"?  {station}  {kind}: not JSON: {payload[:60]}", flush=True)
        continue
    g = lambda k: m.get(k, "?")
    if kind == "state":
        print(f"{g('time')}  {station}  {g('state'):<9}  {g('device')} ({g('driver')})", flush=True)
    else:
        print(f"{g('time')}  {station}  LIMIT-OVER #{g('count')}  min {g('min_V')} max {g('max_V')}"
              f"  upper {g('upper_V')} lower {g('lower_V')}  {g('delivered')} values  id {g('id')}",
              flush=True)
PY
)
mosquitto_sub -h "$host" -p "$port" "${args[@]}" -q 1 -v \
  -t "$topic/+/state" -t "$topic/+/limit-over" "$@" | python3 -u -c "$formatter"
