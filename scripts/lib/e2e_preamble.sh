# The start every script shares that runs the real program on a virtual display of its own (the
# end-to-end tests, the benchmarks that drive its window). Sourced first, with the program:
#
#   . "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" PROGRAM [--no-display]
#
# after which the script has:
#   program     PROGRAM as an absolute path
#   here, root  the script's own folder, the repository
#   work        a scratch folder of its own, now the current folder, with work/xdg (mode 0700)
#               for the program's XDG_RUNTIME_DIR; removed at the end (kept if KEEP_WORK is set)
#   DISPLAY     a virtual display of its own (virtual_display.sh, whose functions it has too),
#               unless --no-display
#   at the end  (the EXIT trap) the program it started (PROGRAM_PID, app_pid) ended, the display
#               stopped, then each step given to at_exit, the last given first; then work removed
#   at_exit CMD       one more step for the end (a bus, a window manager the script started)
#   fail MESSAGE      says MESSAGE and the program's output (work/program.log), exit 1; a script
#                     that has more to show defines its own after this
#   initialize_and_inspect
#                     from the initialize button, where the focus starts: 初期化処理, then
#                     検査開始 five tab stops on, which keeps the focus
#   start_private_buses
#                     a session bus of its own (dbus-daemon, its socket in work) and the
#                     accessibility bus at-spi-bus-launcher starts on it; the caller's session bus
#                     is never used. Exports DBUS_SESSION_BUS_ADDRESS; both end at the end.

# shellcheck source=virtual_display.sh
. "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"

program=$(realpath "${1:?the program to run}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)

E2E_AT_EXIT=()
at_exit() { E2E_AT_EXIT+=("$*"); }

e2e_end() {
  local pid i
  for pid in "${app_pid:-}" "${PROGRAM_PID:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  stop_virtual_display
  for ((i = ${#E2E_AT_EXIT[@]} - 1; i >= 0; i--)); do eval "${E2E_AT_EXIT[i]}" || true; done
  cd /
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
  return 0
}
trap e2e_end EXIT

fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
  exit 1
}

initialize_and_inspect() {
  xdotool key --window "$window" space
  sleep 0.3
  xdotool key --window "$window" Tab Tab Tab Tab Tab space
}

start_private_buses() {
  local launcher=/usr/libexec/at-spi-bus-launcher
  cat >"$work/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$work/session.conf" --nofork --print-address=3 3>"$work/bus-address" &
  at_exit "kill $! 2>/dev/null"
  for _ in $(seq 200); do [ -s "$work/bus-address" ] && break; sleep 0.05; done
  [ -s "$work/bus-address" ] || { echo "the session bus did not start"; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
  # The accessibility bus, its address also on the display's root window (as the desktop does).
  "$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
  at_exit "kill $! 2>/dev/null"
}

cd "$work"
mkdir -m 700 xdg
if [ "${2:-}" != --no-display ]; then
  start_virtual_display
fi
