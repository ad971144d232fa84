#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer and UndefinedBehaviorSanitizer on the
# program's own code) and runs each for a bounded time from the committed seed corpus. Any crash,
# sanitizer report or broken invariant fails the run; the input that did it is left in
# $build/artifacts/.
#
#   QUORVEL_FUZZ_SECONDS   seconds per target (default 60)
#   QUORVEL_FUZZ_BUILD_DIR build folder (default build-fuzz)
#   QUORVEL_FUZZ_TARGETS   targets to run (default "fuzz_parsers fuzz_engine")
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${QUORVEL_FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${QUORVEL_FUZZ_SECONDS:-60}
targets=${QUORVEL_FUZZ_TARGETS:-fuzz_parsers fuzz_engine}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF -DQUORVEL_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:halt_on_error=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
status=0
for target in $targets; do
  # The committed seeds stay as they are; what the run finds goes to a working copy.
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "== $target: ${seconds} s from fuzz/corpus/$target ($(ls fuzz/corpus/$target | wc -l) seeds)"
  rc=0
  # Absolute paths: the engine target works in a private current directory.
  "$build/fuzz/$target" "$work" "$(pwd)/fuzz/corpus/$target" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$build/$target.log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|==[0-9]+==|SUMMARY|stat::(number_of_executed_units|new_units_added|peak_rss_mb)|invariant broken|.*runtime error)' \
    "$build/$target.log" || true
  echo "   corpus: $(ls "$work" | wc -l) inputs"
  if [ "$rc" -ne 0 ]; then
    echo "!! $target failed (exit $rc): see $build/$target.log and $build/artifacts/" >&2
    status=1
  fi
done
exit $status
