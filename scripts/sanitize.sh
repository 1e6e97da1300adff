#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer + UndefinedBehaviorSanitizer, runs
# every test, then every benchmark once (for memory faults, not for times).
# Usage: sanitize.sh BUILD_DIR CXX JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize}
cxx=${2:-g++}
jobs=${3:-$(nproc)}
root=$(pwd)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" \
  -DCMAKE_CXX_COMPILER="$cxx" -DVARNHOLD_SANITIZE=ON -DVARNHOLD_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# The kill test and the random races look for memory faults here, not for rare
# interleavings (the plain suite runs them in full): fewer rounds keep the
# instrumented suite within its time.
export VARNHOLD_SYNC_KILLS="${VARNHOLD_SYNC_KILLS:-60}"
export VARNHOLD_RACE_ROUNDS="${VARNHOLD_RACE_ROUNDS:-60}"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/ubsan.supp"
cd "$build"
status=0
ctest --output-on-failure -j "$jobs" --timeout 1800 || status=1
for b in bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue # not the build's own folders beside them
  echo "== $(basename "$b") (once)"
  "$b" --benchmark_min_time=0 --benchmark_repetitions=1 >/dev/null || { echo "FAILED: $b"; status=1; }
done
exit $status
