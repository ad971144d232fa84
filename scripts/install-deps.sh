#!/usr/bin/env bash
# Installs what building, running and testing Quorvel needs on Debian 12, if it is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth x11-utils xdotool openbox imagemagick fonts-ipafont-gothic
          clang-14 libfuzzer-14-dev libclang-rt-14-dev valgrind locales python3 libsigrok-dev
          libxcb1-dev python3-matplotlib python3-tk)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
