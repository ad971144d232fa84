#!/usr/bin/env bash
# Under a window manager with a panel, the main window opens with its whole frame, caption
# included, centred in the work area; the settings dialog opens centred over the main window's
# frame, and pushed back inside the work area when the main window has been moved to its corner.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"
WM_PID=
at_exit '[ -z "$WM_PID" ] || kill "$WM_PID" 2>/dev/null'

# A 120-pixel panel along the bottom edge: the window manager keeps it out of the work area.
cat >"$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>120</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
start_window_manager "$work/wm.log" openbox --config-file "$work/rc.xml"
read -r wx wy ww wh < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}')
if [ "${wh:-}" != 648 ]; then
  echo "the window manager's work area is ${ww:-?} x ${wh:-?}, not 1024 x 648; its output:"
  cat "$work/wm.log"
  exit 1
fi

# The frame of a client window: x y width height, from its position and the frame extents.
frame_of() {
  local window=$1 x y w h left right top bottom
  read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF}
      /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null |
      sed -n 's/.*= //p' | sed 's/,//g')
  [ -n "${bottom:-}" ] || return 1
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}
# Polls the window's frame until the check (a function given x y width height) holds, for ten
# seconds at most, and prints the last frame read: the window manager frames a window a moment
# after it is shown, and the program places it again then.
frame_when() {
  local window=$1 check=$2 frame= _
  for _ in $(seq 200); do
    frame=$(frame_of "$window" 2>/dev/null || true)
    # shellcheck disable=SC2086
    if [ -n "$frame" ] && $check $frame; then break; fi
    sleep 0.05
  done
  [ -n "$frame" ] || { echo "window $window was never framed" >&2; return 1; }
  echo "$frame"
}
within() { local d=$(( $1 - $2 )); [ ${d#-} -le "$3" ]; }
centred_in_work_area() {
  within $(($2 - wy)) $((wy + wh - $2 - $4)) 1 && within $(($1 - wx)) $((wx + ww - $1 - $3)) 1
}
centred_over_main() { within $((2 * $1 + $3)) $((2 * mx + mw)) 2 && within $((2 * $2 + $4)) $((2 * my + mh)) 2; }
in_bottom_right_corner() { [ $(($1 + $3)) -eq $((wx + ww)) ] && [ $(($2 + $4)) -eq $((wy + wh)) ]; }
moved_to_corner() { [ "$1 $2" != "$mx $my" ]; }
# The program's visible window other than the main one (the settings dialog).
dialog_window() {
  local w _
  for _ in $(seq 200); do
    for w in $(xdotool search --onlyvisible --pid "$PROGRAM_PID" 2>/dev/null); do
      [ "$w" != "$main" ] && { echo "$w"; return 0; }
    done
    sleep 0.05
  done
  echo "the settings dialog did not appear" >&2
  return 1
}
failures=0
expect_within() {  # description value target tolerance
  local d=$(( $2 - $3 ))
  if [ ${d#-} -le "$4" ]; then echo "ok: $1 ($2)"; else echo "FAIL: $1: $2, expected $3"; failures=$((failures + 1)); fi
}

launch_program "$work/program.log" "$program"
main=$PROGRAM_WINDOW
read -r mx my mw mh < <(frame_when "$main" centred_in_work_area)
echo "work area: $wx,$wy ${ww}x$wh; main window's frame: $mx,$my ${mw}x$mh"
expect_within "space above the main window's frame less the space below" \
  $((my - wy)) $((wy + wh - my - mh)) 1
expect_within "space left of it less the space right of it" $((mx - wx)) $((wx + ww - mx - mw)) 1

# A click on the settings button, 116 x 29 pixels at 32,127 in the main window's client area.
open_settings() {
  local x y _
  read -r x y _ < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$NF}
      /Absolute upper-left Y/{y=$NF} END{print x, y}')
  xdotool mousemove $((x + 90)) $((y + 141)) click 1
}
open_settings
dialog=$(dialog_window)
read -r dx dy dw dh < <(frame_when "$dialog" centred_over_main)
echo "settings dialog's frame: $dx,$dy ${dw}x$dh"
expect_within "the dialog's frame centre across" $((2 * dx + dw)) $((2 * mx + mw)) 2
expect_within "the dialog's frame centre down" $((2 * dy + dh)) $((2 * my + mh)) 2
xdotool key --window "$dialog" Escape 2>/dev/null || true  # it may be gone before the release
for _ in $(seq 200); do xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable || break; sleep 0.05; done

# The main window moved so that its frame's centre lies near the work area's bottom-right
# corner: the dialog stays inside the work area, against its right and bottom edges.
xdotool windowmove "$main" $((wx + ww - mw / 2 - 20)) $((wy + wh - mh / 2 - 20))
read -r mx my mw mh < <(frame_when "$main" moved_to_corner)
open_settings
dialog=$(dialog_window)
read -r dx dy dw dh < <(frame_when "$dialog" in_bottom_right_corner)
echo "settings dialog's frame over the moved main window: $dx,$dy ${dw}x$dh"
expect_within "the dialog's right edge on the work area's" $((dx + dw)) $((wx + ww)) 0
expect_within "the dialog's bottom edge on the work area's" $((dy + dh)) $((wy + wh)) 0
xdotool key --window "$dialog" Escape 2>/dev/null || true  # it may be gone before the release
import -window root "$work/placement.png" 2>/dev/null || true

[ "$failures" -eq 0 ] || { echo "$failures placement checks failed"; exit 1; }
