#!/usr/bin/env bash
# Starts the app under a virtual X display a few times and prints how long
# each start took to draw its first frame (ms), then the median.
# Usage: scripts/measure-first-frame.sh [build-dir] [runs] [stored rosters] [folders]
# With a number of stored rosters, the data folder holds that many roster files
# (twelve units of six options each, stored without a detachment attribute);
# with a number of folders, the rosters are filed in turn into that many folders.
set -euo pipefail
BUILD_DIR=${1:-build}
RUNS=${2:-5}
ROSTERS=${3:-0}
FOLDERS=${4:-0}
APP="$BUILD_DIR/src/app/varnhold"
DISPLAY_NUM=":${VARNHOLD_XVFB_DISPLAY:-97}"

Xvfb "$DISPLAY_NUM" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
DATA_DIR=$(mktemp -d)
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$DATA_DIR"' EXIT
sleep 1
if (( ROSTERS > 0 )); then
  mkdir -p "$DATA_DIR/army_lists"
  python3 - "$DATA_DIR/army_lists" "$ROSTERS" "$FOLDERS" <<'PY'
import json, os, sys
folder, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
if folders > 0:
    filed = [{"id": "folder%03d-aa-bb" % f, "name": "Folder %d" % f,
              "armyListIds": ["r%07d-aa-bb" % n for n in range(f, count, folders)]} for f in range(folders)]
    with open(os.path.join(os.path.dirname(folder), "folders.json"), "w") as out:
        json.dump(filed, out)
for n in range(count):
    rid = "r%07d-aa-bb" % n
    units = []
    for u in range(12):
        options = "".join(
            '<selection id="o%d-%d-%d" name="Option %d" entryId="::unit-%d::opt-%d" entryGroupId="" number="1" type="upgrade">'
            '<categories/><profiles/><rules/><selections/><costs/></selection>' % (n, u, o, o, u, o) for o in range(6))
        units.append(
            '<selection id="u%d-%d" name="Unit %d" entryId="::unit-%d" entryGroupId="" number="1" type="unit">'
            '<categories/><profiles/><rules/><selections>%s</selections>'
            '<costs><cost name="pts" typeId="51b2-306e-1021-d207" value="90"/></costs></selection>' % (n, u, u, u, options))
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<roster id="%s" name="Roster %d" gameSystemId="sys-352e-adc2-7639-d6a9" gameSystemName="wh40k-10e_main" '
           'gameSystemRevision="1" battleScribeVersion="2.03" catalogue="Imperium - Space Marines" points="1080">'
           '<forces><force id="bb9d-299a-ed60-2d8a" name="Army Roster" catalogueId="cat-1" '
           'catalogueName="Imperium - Space Marines" catalogueRevision="1"><selections>%s</selections></force></forces>'
           '<costLimits/></roster>\n' % (rid, n, "".join(units)))
    with open("%s/%s.xml" % (folder, rid), "w") as f:
        f.write(xml)
PY
fi

# One start on a data folder; prints the milliseconds to its first frame.
first_frame() {
  local start line
  start=$(date +%s%3N)
  line=$(DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb VARNHOLD_DATA_DIR="$1" \
         VARNHOLD_REPORT_FIRST_FRAME=1 timeout 20 "$APP" 2>/dev/null | grep '^first-frame-ms' || true)
  if [[ -z "$line" ]]; then
    echo "no frame drawn" >&2
    exit 1
  fi
  echo $(( ${line##* } - start ))
}
median_of() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# With stored rosters, each start is paired with one on an empty library (the
# floor), in turns, so that both medians come from the same run.
EMPTY_DIR=$(mktemp -d)
trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$DATA_DIR" "$EMPTY_DIR"' EXIT
times=()
floors=()
for _ in $(seq "$RUNS"); do
  if (( ROSTERS > 0 )); then
    floor=$(first_frame "$EMPTY_DIR")
    floors+=("$floor")
  fi
  elapsed=$(first_frame "$DATA_DIR")
  times+=("$elapsed")
  if (( ROSTERS > 0 )); then
    echo "first frame after ${elapsed} ms (empty library: ${floor} ms)"
  else
    echo "first frame after ${elapsed} ms"
  fi
done
median=$(median_of "${times[@]}")
echo "median ${median} ms over ${RUNS} starts"
if (( ROSTERS > 0 )); then
  floor_median=$(median_of "${floors[@]}")
  echo "empty library (floor): median ${floor_median} ms"
  awk -v a="$median" -v b="$floor_median" 'BEGIN { printf "ratio %.2f\n", a / b }'
fi
