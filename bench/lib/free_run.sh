# Sourced by the share scripts: puts a started program's window into free run on DEVICE.
#
#   start_free_run WINDOW DEVICE
#
# Clicks the device field, types DEVICE over its text, then clicks initialize and free run (the
# template's controls, centred in pixels at the dialog's 7 x 13 base units).
start_free_run() {
  local window=$1 device=$2
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  xdotool mousemove --window "$window" 89 60 click 1
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" --delay 10 -- "$device"
  xdotool mousemove --window "$window" 89 102 click 1
  sleep 0.3
  xdotool mousemove --window "$window" 89 180 click 1
}
