#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need.
# Idempotent: does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-declarative-dev qt6-declarative-private-dev qt6-httpserver-dev qt6-charts-dev qt6-svg-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libzip-dev libqrencode-dev libzxing-dev libsodium-dev qt6-multimedia-dev qml6-module-qtmultimedia poppler-utils
  nlohmann-json3-dev zlib1g-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtqml-workerscript qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-window
  qml6-module-qtquick-shapes qml6-module-qtcharts qml6-module-qttest
  qml6-module-qt-labs-folderlistmodel fonts-materialdesignicons-webfont
  qt6-qpa-plugins xvfb chromium xdotool imagemagick
  # OpenGL on the processor (Mesa's llvmpipe) where there is no graphics device.
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
