#!/usr/bin/env bash
# What a blind operator hears: the real program with the Orca screen reader beside it, driven by
# keys alone on a virtual display. Orca runs with its speech output off and its debug log on, so
# that the log's "SPEECH OUTPUT" lines are what it would have said; orca_check.py drives the
# program and checks those lines.
#
#   orca_run.sh PROGRAM
#
# Everything runs on buses of its own: a private session bus (dbus-daemon) and the accessibility
# bus that at-spi-bus-launcher starts on it, both in a scratch folder; the caller's session bus,
# and any screen reader the caller runs, are never used.
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"

bus_pid=
launcher_pid=
orca_pid=
cleanup() {
  [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null || true
  # Orca catches SIGTERM and then waits for the buses: it is ended outright.
  [ -n "$orca_pid" ] && kill -KILL "$orca_pid" 2>/dev/null || true
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

# The Debian packages' Python, for which Orca and python3-pyatspi are installed.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
for need in "$python" "$launcher" "$(command -v dbus-daemon || echo dbus-daemon)" \
    "$(command -v xdotool || echo xdotool)"; do
  [ -x "$need" ] || { echo "missing $need (scripts/install-deps.sh test installs it)"; exit 1; }
done
"$python" -c 'import importlib.util as u, sys; sys.exit(not (u.find_spec("orca") and u.find_spec("pyatspi")))' ||
  { echo "Orca is missing (scripts/install-deps.sh test installs it)"; exit 1; }

# Orca's words and the program's texts in one language, whatever the caller's.
unset LC_ALL LANGUAGE
export LANG=C.UTF-8
start_virtual_display
mkdir -m 700 "$work/xdg" "$work/orca-prefs"
export XDG_RUNTIME_DIR=$work/xdg
# Orca's own folders (settings, cache) in the scratch folder too.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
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
bus_pid=$!
for _ in $(seq 200); do [ -s "$work/bus-address" ] && break; sleep 0.05; done
[ -s "$work/bus-address" ] || { echo "the session bus did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!

cd "$work"
# Two inspections and a free run start; the fourth start of sampling fails, so that the log gets
# an error block.
launch_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_ARCHIVE -u QUORVEL_DRIVER \
  QUORVEL_FAULTS="AioStartAi=12345@4" \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program"
xdotool windowfocus --sync "$PROGRAM_WINDOW" 2>/dev/null || true

# Orca itself, started through its library by orca_check.py (no check for other screen readers
# of this user, and none is replaced).
"$python" "$here/orca_check.py" --orca "$work/orca.log" "$work/orca-prefs" >"$work/orca.out" 2>&1 &
orca_pid=$!

status=0
if ! timeout 150 "$python" "$here/orca_check.py" "$PROGRAM_PID" "$work/orca.log"; then
  status=1
  echo "-- Orca's output:"; tail -n 20 "$work/orca.out"
  echo "-- the program's output:"; cat "$work/program.log"
fi
# Orca's whole debug log, where the caller asks for it.
if [ -n "${QUORVEL_ORCA_LOG:-}" ]; then cp "$work/orca.log" "$QUORVEL_ORCA_LOG"; fi
for _ in $(seq 100); do kill -0 "$PROGRAM_PID" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$PROGRAM_PID" 2>/dev/null; then
  echo "the program did not end after 終了"; status=1
fi
exit $status
