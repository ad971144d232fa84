#!/usr/bin/env bash
# A line on one machine, as a demonstration of quorvel-line: a broker of its own (mosquitto on
# 127.0.0.1 and a free port, with a password file), N real stations (the program on the
# simulated board on a virtual display, inspecting and re-arming 0.5 s after each limit-over),
# M stations published by a script in the stations' format (0.64 limit-overs a second each, a
# few with a problem, one silent) and the page on http://127.0.0.1:PORT/. Runs until Ctrl-C.
#
#   scripts/line-page.sh [N [M]]          (default 3 real stations, no scripted ones)
#   QUORVEL_LINE_PORT=8340                the page's port (default: one that is free)
#   QUORVEL_LINE_DEMO_SCREENSHOT=FILE     after QUORVEL_LINE_DEMO_SECONDS (default 20), a
#                                         screenshot of the page at 1920 x 1080 (headless
#                                         chromium), then the end
# Needs a build in build/ (or QUORVEL_BUILD_DIR) and the test group of scripts/install-deps.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${QUORVEL_BUILD_DIR:-$root/build}" && pwd)
real=${1:-3}
scripted=${2:-0}
program=$build/app/quorvel
line=$build/line/quorvel-line
[ -x "$program" ] && [ -x "$line" ] || { echo "line-page.sh: build first (cmake --build build)" >&2; exit 2; }
# shellcheck source=../tests/net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"
# shellcheck source=lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
# shellcheck source=../tests/line/line_lib.sh
. "$root/tests/line/line_lib.sh"
line_pid=
script_pid=
cleanup() {
  set +e
  [ -n "$script_pid" ] && kill "$script_pid" 2>/dev/null
  [ -n "$line_pid" ] && kill "$line_pid" 2>/dev/null
  stop_stations
  stop_virtual_display
  cleanup_broker_lib
}
trap cleanup EXIT
trap 'exit 0' INT TERM
start_virtual_display
new_broker
printf 'watcher-secret\n' >"$work/watcher.pw"
echo "broker: mqtt://127.0.0.1:$port (users station and watcher; the work folder is $work)"

env -u QUORVEL_MQTT_TOPIC -u QUORVEL_MQTT_CA QUORVEL_MQTT="mqtt://127.0.0.1:$port" \
  QUORVEL_MQTT_USER=watcher QUORVEL_MQTT_PASSWORD_FILE="$work/watcher.pw" \
  QUORVEL_LINE_PORT="${QUORVEL_LINE_PORT:-0}" XDG_STATE_HOME="$work/line-state" "$line" \
  >"$work/line.out" 2>&1 &
line_pid=$!
for _ in $(seq 200); do grep -q 'the page is at' "$work/line.out" && break; sleep 0.05; done
url=$(sed -n 's/.*the page is at //p' "$work/line.out")
[ -n "$url" ] || { cat "$work/line.out" >&2; exit 1; }

for i in $(seq "$real"); do start_station "$program" "$(printf 'st%02d' "$i")"; done
if [ "$scripted" -gt 0 ]; then
  LINE_LIB="$root/tests/line" /usr/bin/python3 - "$port" "$real" "$scripted" <<'PY' &
import random, sys, time
sys.path.insert(0, __import__("os").environ["LINE_LIB"])
import line_stations
port, first, count = int(sys.argv[1]), int(sys.argv[2]) + 1, int(sys.argv[3])
line = line_stations.Line(port, "station", "station-secret")
names = [f"st{i:02d}" for i in range(first, first + count)]
stations = {n: line_stations.Station(n) for n in names}
problems = {names[i]: p for i, p in zip(range(3, count, 11),
            ["アーカイブに書けません：ディスクがいっぱいです", "ブローカーへの送信に失敗しました：接続が切れました",
             "送信待ちが上限に達しました"])}
silent = names[-1] if count > 5 else None
# A few stations sit in other states: as a line looks on an ordinary day.
still = {names[i]: st for i, st in zip((5, 8, 12), ("stopped", "free-run", "offline")) if i < count - 1}
for n in names:
    stations[n].heartbeat_s = 10 if n == silent else 60
    line.publish_state(stations[n], "armed", problems.get(n, ""))
for n in names:
    if n != silent:
        line.publish_limit_over(stations[n])
for n, st in still.items():
    line.publish_state(stations[n], st)
period = 1 / 0.64
due = {n: time.monotonic() + random.random() * period for n in names if n != silent and n not in still}
rearm = {}
beat = time.monotonic()
while True:
    now = time.monotonic()
    for n, t in due.items():
        if t <= now:
            line.publish_state(stations[n], "tripped")
            line.publish_limit_over(stations[n])
            rearm[n] = now + 0.5
            due[n] = t + period
    for n, t in list(rearm.items()):
        if t <= now:
            line.publish_state(stations[n], "armed")
            del rearm[n]
    if now - beat > 30:
        beat = now
        for n in list(due) + list(still):
            line.publish_state(stations[n])
    time.sleep(0.01)
PY
  script_pid=$!
fi
echo "the page: $url  ($real real stations, $scripted scripted; Ctrl-C ends it all)"

if [ -n "${QUORVEL_LINE_DEMO_SCREENSHOT:-}" ]; then
  sleep "${QUORVEL_LINE_DEMO_SECONDS:-20}"
  /usr/bin/python3 - "$url" "$QUORVEL_LINE_DEMO_SCREENSHOT" "$work" <<'PY'
import os, sys, tempfile, time
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
o = webdriver.ChromeOptions()
o.binary_location = "/usr/bin/chromium"
o.add_argument("--headless=new")
if os.geteuid() == 0:
    o.add_argument("--no-sandbox")
o.add_argument("--user-data-dir=" + tempfile.mkdtemp(dir=sys.argv[3]))
d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                  {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
d.get(sys.argv[1])
time.sleep(4)
d.save_screenshot(sys.argv[2])
d.quit()
PY
  echo "screenshot: $QUORVEL_LINE_DEMO_SCREENSHOT"
  exit 0
fi
wait "$line_pid"
