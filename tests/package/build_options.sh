#!/usr/bin/env bash
# The build options for the parts that need a library, configured from scratch on this tree:
# with libmosquitto hidden from pkg-config, QUORVEL_WITH_MQTT=ON fails and names what is missing,
# AUTO builds without the broker link and says so, OFF leaves it out without looking; a value
# that is none of ON, OFF and AUTO fails; with every library there, ON for both builds both.
#   build_options.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pkg-config's own folders, every module but libmosquitto.
mkdir "$work/pc"
IFS=: read -r -a folders <<<"$(pkg-config --variable pc_path pkg-config)"
for folder in "${folders[@]}"; do
  for pc in "$folder"/*.pc; do
    [ -e "$pc" ] && [ ! -e "$work/pc/${pc##*/}" ] && ln -s "$pc" "$work/pc/"
  done
done
rm -f "$work/pc"/libmosquitto*.pc

status=0
# description | libmosquitto (shown, hidden) | settings | configures (yes, no) | a line it prints
while IFS='|' read -r what library settings configures line; do
  [ -n "$what" ] || continue
  rm -rf "$work/build"
  if [ "$library" = hidden ]; then pkg=(env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$work/pc"); else pkg=(env); fi
  got=yes
  # shellcheck disable=SC2086  # the settings' words are the point
  "${pkg[@]}" "$cmake" -S "$source_dir" -B "$work/build" -DQUORVEL_TESTS=OFF $settings \
    >"$work/out" 2>&1 || got=no
  # CMake wraps its error messages: the check reads them as one line.
  if [ "$got" != "$configures" ]; then
    echo "FAIL: $what: configured: $got, expected $configures"; sed 's/^/  /' "$work/out"; status=1
  elif ! tr '\n' ' ' <"$work/out" | tr -s ' ' | grep -qF -- "$line"; then
    echo "FAIL: $what: no \"$line\" in its output"; sed 's/^/  /' "$work/out"; status=1
  else
    echo "ok: $what"
  fi
done <<'ROWS'
ON without the library fails, naming it|hidden|-DQUORVEL_WITH_MQTT=ON|no|QUORVEL_WITH_MQTT=ON, but libmosquitto was not found
AUTO without the library goes on without the part and says so|hidden|-DQUORVEL_WITH_MQTT=AUTO|yes|QUORVEL_WITH_MQTT=AUTO: libmosquitto not found: Quorvel is built WITHOUT the MQTT broker link
AUTO is the default|hidden||yes|QUORVEL_WITH_MQTT=AUTO: libmosquitto not found
OFF without the library|hidden|-DQUORVEL_WITH_MQTT=OFF|yes|QUORVEL_WITH_MQTT=OFF: Quorvel is built without the MQTT broker link
OFF with the library leaves it out too|shown|-DQUORVEL_WITH_MQTT=OFF|yes|QUORVEL_WITH_MQTT=OFF: Quorvel is built without the MQTT broker link
CMake's other words for true|hidden|-DQUORVEL_WITH_MQTT=yes|no|QUORVEL_WITH_MQTT=ON, but libmosquitto was not found
a value that is none of them|shown|-DQUORVEL_WITH_MQTT=maybe|no|QUORVEL_WITH_MQTT is "maybe": it must be ON, OFF or AUTO
a package from a build without a part says so|hidden|-DQUORVEL_WITH_MQTT=AUTO|yes|A package made from this build lacks the broker link
ON with the library there|shown|-DQUORVEL_WITH_MQTT=ON|yes|QUORVEL_WITH_MQTT=ON: libmosquitto found: Quorvel is built with the MQTT broker link
ROWS
exit $status
