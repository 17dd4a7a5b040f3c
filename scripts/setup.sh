#!/usr/bin/env bash
# Installs what the station needs on Debian 12 (only what is missing) and builds it.
# Usage: scripts/setup.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libsndfile1-dev libpng-dev
  zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev console-data giflib-tools libgif-dev
  libtiff-tools netpbm python3-pil sox xvfb xauth xdotool libx11-dev strace hyperfine clang
  libclang-rt-14-dev imagemagick pulseaudio pulseaudio-utils faketime libnetcdf-dev
  gmt-gshhg-low python3-sgp4)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
