#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS, side by side,
# over seeds from the tests' fixtures plus the corpus grown by earlier runs.
# Usage: fuzz.sh BUILD_DIR SECONDS JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc)}
root=$(pwd)
harnesses=(catalogue roster content_facts bundle folders dice cloud_answers social_records exchange_answers text_import overlay_settings overlay_requests preferences)
# Seeds: the tests' own fixtures where they exist, small hand-made inputs otherwise.
declare -A seeds=(
  [catalogue]=tests/engine/fixtures
  [roster]=tests/gamedata/fixtures
  [content_facts]=tests/gamedata/fixtures
  [bundle]=tests/rules/fixtures
  [folders]=fuzz/seeds/folders
  [dice]=fuzz/seeds/dice
  [cloud_answers]=fuzz/seeds/cloud_answers
  [social_records]=fuzz/seeds/social_records
  [exchange_answers]=fuzz/seeds/exchange_answers
  [text_import]=tests/exchange/fixtures/import
  [overlay_settings]=fuzz/seeds/overlay_settings
  [overlay_requests]=fuzz/seeds/overlay_requests
  [preferences]=fuzz/seeds/preferences
)

# clang's fuzzer runtime is not part of the everyday toolchain.
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed' \
   || ! command -v clang++ >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" \
  -DCMAKE_CXX_COMPILER=clang++ -DVARNHOLD_FUZZ=ON \
  -DVARNHOLD_BUILD_TESTS=OFF -DVARNHOLD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${harnesses[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/ubsan.supp"
mkdir -p "$build/fuzz-logs"
pids=()
for name in "${harnesses[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/crashes/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
    "$corpus" "${seeds[$name]}" >"$build/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
  name=${harnesses[$i]}
  if wait "${pids[$i]}"; then status=clean; else status=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-logs/$name.log" | awk '{print $2}')
  echo "fuzz_$name: $status, ${runs:-?} executions in ${seconds} s (log: $build/fuzz-logs/$name.log)"
done
exit $failed
