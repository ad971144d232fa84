#!/usr/bin/env bash
# Run as yourself, not as root: only the packages it installs ask for sudo.
# Installs what is missing, builds Quorvel and starts it on the simulated board, in the current
# directory (the capture file Quorvel.csv lands there). Without a display it runs one inspection
# on a virtual display and leaves the capture file and a screenshot here.
set -euo pipefail
here=$(pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/install-deps.sh" run
build=${QUORVEL_BUILD_DIR:-$repo/build}
# The broker link and the band to X must be built in (the package is made from this build): a
# missing library fails here instead of leaving the part out.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=OFF \
  -DQUORVEL_WITH_MQTT=ON >/dev/null
# The program and what its package holds besides (icons, manual page, changelog), so that
# `cpack -G DEB` works in the build folder right after this.
cmake --build "$build" -j"$(nproc)" --target quorvel quorvel_package_files
program="$build/app/quorvel"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd "$here"
  exec "$program"
fi

echo "No display: running one inspection on a virtual display."
cd "$here"
exec "$repo/scripts/demo-inspection.sh" "$program"
