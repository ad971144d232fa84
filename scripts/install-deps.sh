#!/usr/bin/env bash
# Installs the Debian 12 packages Quorvel needs, if they are missing, by what they are for:
#
#   scripts/install-deps.sh [GROUP...]    (default: run test)
#     run       build the program and start it (also on a virtual display)
#     test      the tests, benchmarks, fuzzing and memory checks
#     bench     what bench/run compares the program with (matplotlib, PulseView), and perf
#               for its profile of the sigrok session's thread
#     windows   the Windows cross-build and running it under Wine
#
# One package a line. A package still missing after apt fails the script, by name.
set -euo pipefail
declare -A group=(
  [run]="
    build-essential
    cmake
    ninja-build
    pkg-config
    qt6-base-dev
    libsigrok-dev
    fonts-ipafont-gothic
    xvfb
    xauth
    x11-utils
    xdotool
    imagemagick
    libmosquitto-dev
    libxcb1-dev
    file
    libsqlite3-dev
    libcpp-httplib-dev
  "
  [test]="
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    openbox
    clang-14
    libfuzzer-14-dev
    libclang-rt-14-dev
    valgrind
    locales
    python3
    at-spi2-core
    python3-pyatspi
    dbus-daemon
    mosquitto
    mosquitto-clients
    openssl
    strace
    e2fsprogs
    sigrok-cli
    lintian
    systemd
    chromium
    chromium-driver
    python3-selenium
    python3-paho-mqtt
    orca
  "
  [bench]="
    python3-matplotlib
    python3-tk
    pulseview
    linux-perf
  "
  [windows]="
    g++-mingw-w64-x86-64-posix
    googletest
    wine
    wine64
    fonts-wine
    zip
    unzip
    locales
    dpkg-dev
    mosquitto
    mosquitto-clients
    openssl
    python3
  "
)
[ $# -gt 0 ] || set -- run test
packages=()
for g in "$@"; do
  [ -n "${group[$g]+set}" ] || { echo "install-deps.sh: no group '$g' (run, test, bench, windows)" >&2; exit 2; }
  # shellcheck disable=SC2206  # word splitting over blanks and newlines is the point
  list=(${group[$g]})
  packages+=("${list[@]}")
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing_packages() {
  local p
  for p in "${packages[@]}"; do installed "$p" || echo "$p"; done
}

mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  started=$SECONDS
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  mapfile -t still < <(missing_packages)
  if [ ${#still[@]} -gt 0 ]; then
    echo "install-deps.sh: still not installed after apt-get: ${still[*]}" >&2
    exit 1
  fi
  echo "install-deps.sh: installed ${#missing[@]} packages ($*) and what they need in $((SECONDS - started)) s"
fi
