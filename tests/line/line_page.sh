#!/usr/bin/env bash
# quorvel-line in a real browser: a mosquitto of the test's own (127.0.0.1, a free port, a
# password file), three real stations (the program on the simulated board under Xvfb, re-arming
# after each limit-over), 47 stations published by a script and headless chromium driven by
# chromedriver (line_page.py holds the checks).
#   line_page.sh QUORVEL QUORVEL_LINE
set -euo pipefail
program=$1
line=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
real_pids=()
cleanup() {
  set +e
  for p in "${real_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  stop_virtual_display
  cleanup_broker_lib
}
trap cleanup EXIT
start_virtual_display
new_broker
printf 'watcher-secret\n' >"$work/watcher.pw"

# start_station NAME: the program as station NAME, initialized and inspecting, re-arming 0.5 s
# after each limit-over.
start_station() {
  local name=$1
  mkdir -p "$work/$name/xdg"
  chmod 700 "$work/$name/xdg"
  launch_program "$work/$name/program.log" env -C "$work/$name" -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
    -u QUORVEL_ARCHIVE -u QUORVEL_ARCHIVE_KEEP -u QUORVEL_MQTT_TOPIC -u QUORVEL_MQTT_CA \
    -u QUORVEL_ON_LIMIT_OVER XDG_RUNTIME_DIR="$work/$name/xdg" XDG_STATE_HOME="$work/$name/state" \
    QUORVEL_REARM=0.5 QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION="$name" \
    QUORVEL_MQTT_USER=station QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
  local window=$PROGRAM_WINDOW
  real_pids+=("$PROGRAM_PID")
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # Focus starts on the initialize button; inspection is the fifth tab stop after it.
  sleep 0.3
  xdotool key --window "$window" space
  sleep 0.3
  xdotool key --window "$window" Tab Tab Tab Tab Tab space
}
for n in real1 real2 real3; do start_station "$n"; done

QUORVEL_LINE_TEST_WORK="$work" QUORVEL_LINE_TEST_PORT="$port" QUORVEL_LINE_PROGRAM="$line" \
  QUORVEL_LINE_TEST_REAL="real1:${real_pids[0]} real2:${real_pids[1]} real3:${real_pids[2]}" \
  /usr/bin/python3 "$root/tests/line/line_page.py" || fail "the page's checks failed"
