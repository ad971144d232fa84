#!/usr/bin/env bash
# quorvel-line in a real browser: a mosquitto of the test's own (127.0.0.1, a free port, a
# password file), three real stations (the program on the simulated board under Xvfb, re-arming
# after each limit-over), 47 stations published by a script and headless chromium driven by
# chromedriver (line_page.py holds the checks).
#   line_page.sh QUORVEL QUORVEL_LINE
set -euo pipefail
line=$(realpath "$2")
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"
# shellcheck source=../net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"
# shellcheck source=line_lib.sh
. "$root/tests/line/line_lib.sh"
new_broker
printf 'watcher-secret\n' >"$work/watcher.pw"

for n in real1 real2 real3; do start_station "$program" "$n"; done

QUORVEL_LINE_TEST_WORK="$work" QUORVEL_LINE_TEST_PORT="$port" QUORVEL_LINE_PROGRAM="$line" \
  QUORVEL_LINE_TEST_REAL="real1:${real_pids[0]} real2:${real_pids[1]} real3:${real_pids[2]}" \
  /usr/bin/python3 "$root/tests/line/line_page.py" || fail "the page's checks failed"
