# Sourced by the scripts and tests that run the program on a virtual display.
#
#   start_virtual_display   Xvfb on a display it picks itself (no race with other servers);
#                           exports DISPLAY, sets VIRTUAL_DISPLAY_PID. Call stop_virtual_display
#                           from the caller's EXIT trap. A virtual display has no session bus:
#                           the toolkit is told so, instead of forking to start one.
#   start_display_session [DIR]
#                           start_virtual_display with an EXIT trap that ends the program the
#                           script started (PROGRAM_PID, or app_pid where it starts it itself),
#                           stops the display and removes DIR, a scratch folder, if given.
#   wait_for_window PID [TRIES] [STEP]
#                           prints the id of the process's first visible window, or fails.
#   launch_program LOG CMD [ARG...]
#                           starts the program and waits for its window (below).
#   start_program LOG CMD [ARG...]
#                           launch_program, then the window activated and focused, ready for
#                           keys; sets app_pid and window too.
#   key KEY...              xdotool keys to that window.
#   rss_kb                  the program's resident memory in KiB.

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

start_display_session() {
  DISPLAY_SESSION_DIR=${1:-}
  trap end_display_session EXIT
  start_virtual_display
}

end_display_session() {
  local pid
  for pid in "${app_pid:-}" "${PROGRAM_PID:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  stop_virtual_display
  [ -n "${DISPLAY_SESSION_DIR:-}" ] && rm -rf "$DISPLAY_SESSION_DIR"
  return 0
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

# launch_program LOG CMD [ARG...]
#                           starts CMD in the background, its output in LOG, and waits for its
#                           window; sets PROGRAM_PID and PROGRAM_WINDOW. Under heavy load the X
#                           server now and then refuses a new client for a moment (the toolkit
#                           then ends at once with "could not connect to display"); such a start
#                           is tried again, up to three times. Any other failure is the program's:
#                           it is reported with the program's output and exit status.
launch_program() {
  local log=$1; shift
  local attempt status
  for attempt in 1 2 3; do
    "$@" >"$log" 2>&1 &
    PROGRAM_PID=$!
    if PROGRAM_WINDOW=$(wait_for_window "$PROGRAM_PID" 600 0.05 2>/dev/null); then
      return 0
    fi
    status=0
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || status=$?
    if grep -q "could not connect to display" "$log" && [ "$attempt" -lt 3 ]; then
      echo "The X server refused the program's connection; starting it again." >&2
      sleep 0.5
      continue
    fi
    echo "The program's window did not appear (exit status $status). Its output:" >&2
    cat "$log" >&2
    PROGRAM_PID=
    return 1
  done
}

start_program() {
  launch_program "$@" || return 1
  app_pid=$PROGRAM_PID
  window=$PROGRAM_WINDOW
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  sleep 0.3
}

key() { xdotool key --window "$window" "$@"; }

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }
