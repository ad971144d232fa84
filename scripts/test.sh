#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run test
build=${QUORVEL_BUILD_DIR:-build}
# Every part built and tested: a missing library fails the configuration.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON -DQUORVEL_BENCH=ON \
  -DQUORVEL_WITH_MQTT=ON ${QUORVEL_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${QUORVEL_CTEST_ARGS:-}
