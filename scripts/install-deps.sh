#!/usr/bin/env bash
# Installs the Debian packages needed to build and run the application (and the simulator
# and the image tool); with --test also those the tests need. Idempotent: when everything
# is already there it returns at once.
#
#   scripts/install-deps.sh           build and run
#   scripts/install-deps.sh --test    build, run and test
set -euo pipefail

# Building the application, the simulator and voka-mkimage, and running the application.
BUILD_PACKAGES=(
  g++ cmake make pkg-config
  libwxgtk3.2-dev libgtk-3-dev libssl-dev libcurl4-openssl-dev libasound2-dev
  fonts-liberation2
)

# The tests: the test framework, the virtual display and the tools that drive and picture
# it, the test update and mail servers, the accessibility bridge and its client.
TEST_PACKAGES=(
  libgtest-dev
  xvfb xauth xdotool imagemagick x11-utils libx11-dev
  python3 python3-aiosmtpd openssl util-linux
  python3-pyatspi at-spi2-core libatk-adaptor dbus-bin
)

PACKAGES=("${BUILD_PACKAGES[@]}")
case "${1:-}" in
  --test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
