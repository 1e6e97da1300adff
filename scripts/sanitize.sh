#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# Usage: sanitize.sh BUILD_DIR CXX JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize}
cxx=${2:-g++}
jobs=${3:-$(nproc)}
root=$(pwd)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" \
  -DCMAKE_CXX_COMPILER="$cxx" -DVARNHOLD_SANITIZE=ON -DVARNHOLD_BUILD_BENCH=OFF >/dev/null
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
cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1800
