#!/usr/bin/env bash
# The broker tests' probe (tests/net/mqtt_station_probe.cpp) as the Windows build runs it: the
# same arguments, input and output, under Wine. The broker tests give the probe
# XDG_STATE_HOME=$work/state and look for the spool in $work/state/quorvel/mqtt; the Windows
# program keeps it in %LOCALAPPDATA%\Quorvel\mqtt, which Wine takes from its prefix whatever the
# environment says, so that folder of the prefix is made a link to the test's own one. (The
# broker tests under Wine run one at a time: they share the prefix.) Unix paths in the
# environment (password file, authority, captures) reach the program as paths on Wine's drive
# Z:, the working folder's drive.
#   QUORVEL_WINE_PREFIX  the prefix;  QUORVEL_WINE_PROBE  the probe's .exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_env.sh
. "$here/wine_env.sh"
wine_prefix "$QUORVEL_WINE_PREFIX" >/dev/null
local_app_data=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Quorvel
mkdir -p "$local_app_data"
if [ -n "${XDG_STATE_HOME:-}" ]; then
  rm -rf "$local_app_data/mqtt"
  if [ -e "$XDG_STATE_HOME" ] && [ ! -d "$XDG_STATE_HOME" ]; then
    # A file where the spool's folder would be: the same here, in the program's own place.
    : >"$local_app_data/mqtt"
  else
    mkdir -p "$XDG_STATE_HOME/quorvel/mqtt"
    ln -s "$XDG_STATE_HOME/quorvel/mqtt" "$local_app_data/mqtt"
  fi
fi
exec "$WINE" "$QUORVEL_WINE_PROBE" "$@"
