#!/usr/bin/env bash
# Renders every screen and dialog offscreen, with the real game data, into PNGs for a
# person to look at: the QML smoke test saves a picture of each one it opens
# (the play view: own roster, unit cards, a unit's profile cards with a changed
# value, keyword, rule and category chips, kill menu, killed units, rules and
# stratagems, opponent, the Set Opponent dialog and its pickers, the lock; the
# editors' sync icon while a sync runs).
# The journeys through the assembled app save the whole window at each step
# ("journey-*.png"): once offscreen with the software renderer, and once more
# in an X server of their own (Xvfb) with OpenGL through Mesa.
# Usage: screenshots.sh [OUT_DIR] (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target test_ui test_exchange test_play test_journeys
mkdir -p "$out"
VARNHOLD_BSDATA_DEFAULT="${VARNHOLD_BSDATA_DEFAULT:-$(cd .. && pwd)/shared/gamedata/wh40k-10e}" \
  QT_QPA_PLATFORM=offscreen VARNHOLD_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  ./build/tests/test_ui --gtest_filter='QmlSmoke.*' >/dev/null
# The PDF export's first page, through pdftoppm.
VARNHOLD_BSDATA_DEFAULT="${VARNHOLD_BSDATA_DEFAULT:-$(cd .. && pwd)/shared/gamedata/wh40k-10e}" \
  QT_QPA_PLATFORM=offscreen VARNHOLD_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  ./build/tests/test_exchange --gtest_filter='PdfExport.*' >/dev/null
# The overlay's pages as streaming software shows them, through headless chromium.
VARNHOLD_BSDATA_DEFAULT="${VARNHOLD_BSDATA_DEFAULT:-$(cd .. && pwd)/shared/gamedata/wh40k-10e}" \
  QT_QPA_PLATFORM=offscreen VARNHOLD_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  ./build/tests/test_play --gtest_filter='OverlayInBrowser.EveryPage*' >/dev/null
# The journeys, with the software renderer (offscreen has no OpenGL) ...
VARNHOLD_BSDATA_DEFAULT="${VARNHOLD_BSDATA_DEFAULT:-$(cd .. && pwd)/shared/gamedata/wh40k-10e}" \
  QT_QPA_PLATFORM=offscreen VARNHOLD_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  ./build/tests/test_journeys >/dev/null
# ... and with OpenGL in a virtual X server.
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
VARNHOLD_BSDATA_DEFAULT="${VARNHOLD_BSDATA_DEFAULT:-$(cd .. && pwd)/shared/gamedata/wh40k-10e}" \
  DISPLAY="$display" QT_QPA_PLATFORM=xcb VARNHOLD_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  ./build/tests/test_journeys >/dev/null
ls "$out"/*.png
