#!/usr/bin/env bash
# Runs every benchmark program with repetitions and prints the medians.
set -euo pipefail
build_dir=${1:-build}
status=0
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || status=1
done
exit $status
