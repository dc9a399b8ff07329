#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the application.
# Idempotent: when everything is already there it returns at once.
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  libwxgtk3.2-dev libgtk-3-dev libssl-dev libcurl4-openssl-dev libasound2-dev
  libgtest-dev
  xvfb xauth xdotool imagemagick x11-utils libx11-dev
  python3 python3-aiosmtpd openssl fonts-liberation2 util-linux
  python3-pyatspi at-spi2-core libatk-adaptor dbus-bin
)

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
