#!/usr/bin/env bash
# The end-to-end inspection of the real program under valgrind's memcheck, on a virtual display:
# initialize, free run, inspection until the limit-over (capture checked), settings dialog
# confirmed, stop, exit. Fails on any memcheck error and on any block definitely lost whose stack
# passes through the program's own sources; toolkit noise is suppressed by valgrind.supp.
#
#   tests/reliability/valgrind_inspection.sh PROGRAM [WORKDIR]
# Leaves valgrind.log and the capture file in WORKDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
program=$(realpath "${1:?usage: valgrind_inspection.sh PROGRAM [WORKDIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

# shellcheck source=../../scripts/lib/virtual_display.sh
. "$repo/scripts/lib/virtual_display.sh"
start_display_session

unset QUORVEL_SIGNAL QUORVEL_FAULTS
rm -f Quorvel.csv valgrind.log
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --num-callers=40 --fullpath-after= --child-silent-after-fork=yes \
  --suppressions="$here/valgrind.supp" --gen-suppressions=all --log-file=valgrind.log \
  "$program" &
app_pid=$!

window=$(wait_for_window "$app_pid" 1200 0.1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 2
key() { xdotool key --window "$window" "$@"; sleep 1.5; }

key space                        # initialize
key Tab space                    # free run
sleep 3
key Tab Tab Tab Tab space        # inspection start (1001 -> 1005)
for _ in $(seq 1200); do
  [ -s Quorvel.csv ] && [ "$(wc -l < Quorvel.csv)" -ge 1001 ] && break
  sleep 0.1
done
[ "$(wc -l < Quorvel.csv)" -eq 1001 ] || { echo "no whole capture under valgrind" >&2; exit 1; }
sleep 3                          # ticks with the marker
key shift+Tab shift+Tab space    # the settings dialog (1003) ...
key Return                       # ... confirmed (the focus is on OK)
sleep 2
key Tab space                    # stop (1004)
key Tab Tab space                # exit (1006)
for _ in $(seq 3000); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "The program did not end after exit." >&2
  exit 1
fi
wait "$app_pid" || true
app_pid=

grep -E "definitely lost:|indirectly lost:|possibly lost:|ERROR SUMMARY" valgrind.log
# Blocks definitely lost that the program's own code allocated: the first frame below the
# allocator that is not the C or C++ runtime lies in one of our source folders. (Losses inside a
# library called from our code are the library's, and suppressed above when known.)
ours=$(awk -v repo="$repo" '
  /definitely lost in loss record/ { inrec = 1; decided = 0; next }
  inrec && /^==[0-9]+== *$/ { inrec = 0; next }
  inrec && !decided && /(at|by) 0x/ {
    if ($0 ~ /vgpreload|libstdc\+\+|libc\.so|malloc|calloc|realloc|operator new/) next
    decided = 1
    if (index($0, repo "/") && $0 ~ /(platform|engine|device|ui|app)\//) n++
  }
  END { print n + 0 }' valgrind.log)
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' valgrind.log | tail -n 1)
echo "loss records definitely lost through our code: $ours; memcheck errors: $errors"
[ "$ours" -eq 0 ] && [ "$errors" -eq 0 ]
