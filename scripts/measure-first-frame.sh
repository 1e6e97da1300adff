#!/usr/bin/env bash
# Starts the app under a virtual X display a few times and prints how long
# each start took to draw its first frame (ms), then the median.
# Usage: scripts/measure-first-frame.sh [build-dir] [runs]
set -euo pipefail
BUILD_DIR=${1:-build}
RUNS=${2:-5}
APP="$BUILD_DIR/src/app/varnhold"
DISPLAY_NUM=":${VARNHOLD_XVFB_DISPLAY:-97}"

Xvfb "$DISPLAY_NUM" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
DATA_DIR=$(mktemp -d)
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$DATA_DIR"' EXIT
sleep 1

times=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s%3N)
  line=$(DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb VARNHOLD_DATA_DIR="$DATA_DIR" \
         VARNHOLD_REPORT_FIRST_FRAME=1 timeout 20 "$APP" 2>/dev/null | grep '^first-frame-ms' || true)
  if [[ -z "$line" ]]; then
    echo "no frame drawn" >&2
    exit 1
  fi
  elapsed=$(( ${line##* } - start ))
  times+=("$elapsed")
  echo "first frame after ${elapsed} ms"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median ${median} ms over ${RUNS} starts"
