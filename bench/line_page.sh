#!/usr/bin/env bash
# quorvel-line's page under load: 50 stations (3 real ones on the simulated board under Xvfb,
# re-arming 0.5 s after each limit-over, and 47 scripted) each at 0.64 limit-overs a second (the
# real ones at their own pace), the page open in headless chromium. Reports the latency from a
# limit-over on disk (the real station's capture file written; the scripted station's publish)
# to its tile drawn on the page, median and p99; the renderer's processor share over the window
# (60 s by default), with the browser's other processes and quorvel-line's beside it; the page's
# weight.
#   bench/line_page.sh [BUILD] [SECONDS]        (about SECONDS + 30 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
line=$build/line/quorvel-line
[ -x "$build/app/quorvel" ] && [ -x "$line" ] || { echo "line_page.sh: build $build first" >&2; exit 2; }
# shellcheck source=../scripts/lib/e2e_preamble.sh
. "$root/scripts/lib/e2e_preamble.sh" "$build/app/quorvel"
# shellcheck source=../tests/net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$program"
# shellcheck source=../tests/line/line_lib.sh
. "$root/tests/line/line_lib.sh"
new_broker
printf 'watcher-secret\n' >"$work/watcher.pw"
for n in real1 real2 real3; do start_station "$program" "$n"; done
QUORVEL_LINE_TEST_WORK="$work" QUORVEL_LINE_TEST_PORT="$port" QUORVEL_LINE_PROGRAM="$line" \
  QUORVEL_LINE_BENCH_SECONDS="$seconds" /usr/bin/python3 "$root/bench/line_page.py"
