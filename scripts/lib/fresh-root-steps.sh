#!/usr/bin/env bash
# The steps scripts/fresh-root.sh runs inside the new root, as root, in the order a new user meets
# them; then what CI checks besides. Each step's duration is printed, and at the end all of them,
# and ctest's own closing lines.
#
#   QUORVEL_FRESH_ROOT_STEPS  the steps, in this order (default "run test e2e-load sanitizers fuzz
#                             windows")
#     run         scripts/run.sh from an empty folder: it must leave Quorvel.csv and
#                 quorvel-inspection.png there (at this point only what run.sh installed is here)
#     test        scripts/test.sh: every test passes and none is skipped
#     e2e-load    the end-to-end tests (label xvfb) of test.sh's build again, four at once and
#                 twice over: they must pass beside each other on a busy machine
#     sanitizers  the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#     fuzz        scripts/fuzz.sh, a minute each target
#     windows     scripts/build-windows.sh: the cross-build and its Wine tests
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=step_timer.sh
. "$repo/scripts/lib/step_timer.sh"
steps=${QUORVEL_FRESH_ROOT_STEPS:-run test e2e-load sanitizers fuzz windows}
results=$HOME/results
mkdir -p "$results"
closing=()
STEP_NAME=
# A failing step says so, and after how long.
trap 'status=$?; [ "$status" -eq 0 ] || [ -z "$STEP_NAME" ] ||
      echo "==> $STEP_NAME: FAILED (exit $status) after $(step_format $((SECONDS - STEP_STARTED)))" >&2' EXIT

# Runs ctest's caller with its output also in LOG; keeps ctest's closing lines.
ctest_run() {
  local log=$1; shift
  local status=0
  "$@" 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  closing+=("$STEP_NAME: ${line:-no closing line from ctest}")
  return "$status"
}

for step in $steps; do
  case $step in
    run)
      step_begin "run.sh from an empty folder"
      mkdir "$HOME/first-run"
      (cd "$HOME/first-run" && "$repo/scripts/run.sh")
      for f in Quorvel.csv quorvel-inspection.png; do
        [ -s "$HOME/first-run/$f" ] || { echo "run.sh left no $f" >&2; exit 1; }
      done
      ls -l "$HOME/first-run"
      cp "$HOME/first-run/"* "$results/"
      # The package, as the README builds it right after run.sh.
      (cd "$repo/build" && cpack -G DEB >"$results/cpack.log")
      ls "$repo"/build/quorvel_*.deb
      step_end
      ;;
    test)
      step_begin "test.sh"
      ctest_run "$results/test.log" "$repo/scripts/test.sh"
      # A test that skips itself for want of a package, a mount or a permission proves nothing
      # here: this root has them all.
      if grep -q "^The following tests did not run:" "$results/test.log"; then
        sed -n '/^The following tests did not run:/,/^$/p' "$results/test.log" >&2
        echo "test.sh: tests were skipped; on this machine every test must run" >&2
        exit 1
      fi
      step_end
      ;;
    e2e-load)
      step_begin "end-to-end tests under load (four at once, twice)"
      [ -d "$repo/build" ] || { echo "e2e-load: no build; the test step comes first" >&2; exit 1; }
      ctest_run "$results/e2e-load.log" ctest --test-dir "$repo/build" -L xvfb -j4 \
        --repeat until-fail:2 --output-on-failure
      step_end
      ;;
    sanitizers)
      step_begin "tests with AddressSanitizer and UndefinedBehaviorSanitizer"
      ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        QUORVEL_BUILD_DIR=build-asan QUORVEL_CMAKE_ARGS="-DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=OFF" \
        QUORVEL_CTEST_ARGS="-LE no-sanitizer" ctest_run "$results/sanitizers.log" "$repo/scripts/test.sh"
      step_end
      ;;
    fuzz)
      # The data-exchange parsers and the main dialog under arbitrary command sequences, a minute
      # each, from the committed seed corpus.
      step_begin "fuzzing"
      QUORVEL_FUZZ_SECONDS=60 "$repo/scripts/fuzz.sh"
      step_end
      ;;
    windows)
      # The program and its tests cross-built with MinGW-w64; the Win32 backend's tests under
      # Wine, and the program end to end under Wine on a virtual display, on the built-in board
      # and through our CAIO.DLL, each capture compared with the Linux program's.
      step_begin "Windows build and its Wine tests"
      QUORVEL_LINUX_PROGRAM=build/app/quorvel ctest_run "$results/windows.log" "$repo/scripts/build-windows.sh"
      step_end
      ;;
    *)
      echo "fresh-root-steps.sh: no step '$step' (run test e2e-load sanitizers fuzz windows)" >&2
      exit 2
      ;;
  esac
done

echo "==> in the root:"
printf '    %s\n' "${STEP_TIMES[@]}"
[ ${#closing[@]} -eq 0 ] || printf '    %s\n' "${closing[@]}"
echo "    disk used in the root: $(du -sh --one-file-system / 2>/dev/null | cut -f1)"
