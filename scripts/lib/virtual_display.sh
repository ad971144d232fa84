# Sourced by the scripts and tests that run the program on a virtual display.
#
#   start_virtual_display   Xvfb on a display it picks itself (no race with other servers);
#                           exports DISPLAY, sets VIRTUAL_DISPLAY_PID. Call stop_virtual_display
#                           from the caller's EXIT trap. A virtual display has no session bus:
#                           the toolkit is told so, instead of forking to start one.
#   wait_for_window PID [TRIES] [STEP]
#                           prints the id of the process's first visible window, or fails.

start_virtual_display() {
  VIRTUAL_DISPLAY_FILE=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$VIRTUAL_DISPLAY_FILE" >/dev/null 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  local _
  for _ in $(seq 600); do [ -s "$VIRTUAL_DISPLAY_FILE" ] && break; sleep 0.05; done
  [ -s "$VIRTUAL_DISPLAY_FILE" ] || { echo "Xvfb did not start." >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$VIRTUAL_DISPLAY_FILE")"
  export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not answer on $DISPLAY." >&2; return 1; }
}

stop_virtual_display() {
  [ -n "${VIRTUAL_DISPLAY_PID:-}" ] && kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
  [ -n "${VIRTUAL_DISPLAY_FILE:-}" ] && rm -f "$VIRTUAL_DISPLAY_FILE"
  VIRTUAL_DISPLAY_PID=
}

wait_for_window() {
  local pid=$1 tries=${2:-200} step=${3:-0.05} window= _
  for _ in $(seq "$tries"); do
    window=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep "$step"
  done
  echo "The program's window did not appear." >&2
  return 1
}
