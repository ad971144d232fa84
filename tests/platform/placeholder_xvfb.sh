#!/usr/bin/env bash
# End-to-end: the placeholder dialog under Xvfb. Takes a screenshot of the root window, checks
# that the labels were drawn as glyphs, that the window carries the Japanese caption, and that
# Escape through the X server ends the program.
#   placeholder_xvfb.sh <placeholder binary> <screenshot.png to keep>
set -euo pipefail
placeholder=$1
shot=$2
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$(dirname "$0")/../../scripts/lib/virtual_display.sh"

work=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; stop_virtual_display; rm -rf "$work"' EXIT
start_virtual_display
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
report=$work/report.txt
mkfifo "$work/ready"

# The program writes its report once it is on screen; wait for it without sleeping blindly. A
# start the X server refused (it does so now and then under heavy load) is tried again.
for attempt in 1 2 3; do
    QUORVEL_PLACEHOLDER_REPORT=$report "$placeholder" 2>"$work/stderr.log" &
    pid=$!
    ended=
    for _ in $(seq 1 600); do
        if grep -q '^ready$' "$report" 2>/dev/null; then break; fi
        if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
        read -r -t 0.05 <> "$work/ready" || true
    done
    [ -z "$ended" ] && break
    if grep -q "could not connect to display" "$work/stderr.log" && [ "$attempt" -lt 3 ]; then
        echo "the X server refused the connection; starting again" >&2
        continue
    fi
    echo "placeholder ended early:" >&2
    cat "$work/stderr.log" >&2
    exit 1
done
grep -q '^ready$' "$report" || { echo "placeholder never reported" >&2; kill "$pid"; exit 1; }
cat "$report"

import -window root "$shot"
echo "screenshot: $shot"

status=0
"$placeholder" --check "$shot" "$report" || status=1

win=$(awk '$1 == "window" { print $2 }' "$report")
# xprop prints a UTF-8 caption as it is only under a UTF-8 locale (octal escapes otherwise),
# whatever the caller's locale is.
caption=$(LC_ALL=C.UTF-8 xprop -id "$win" _NET_WM_NAME)
echo "$caption"
if ! grep -qF 'DC電圧の異常検出（高速版）' <<<"$caption"; then
    echo "caption missing" >&2
    status=1
fi

# Escape cancels the dialog and the program ends.
xdotool windowfocus --sync "$win" || true
xdotool key Escape || true
for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    read -r -t 0.05 <> "$work/ready" || true
done
if kill -0 "$pid" 2>/dev/null; then
    echo "Escape did not end the program" >&2
    kill "$pid"
    status=1
fi
wait "$pid" || true
exit $status
