#!/usr/bin/env bash
# Installs the Debian packages that building, playing or testing needs and that are missing.
# Usage: scripts/deps.sh play|test
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config libsdl2-dev fonts-pc libfreetype-dev libpng-dev)
test_pkgs=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool x11-apps
           python3 python3-pil python3-numpy python3-xlib)

want=("${build_pkgs[@]}")
[ "${1:-play}" = test ] && want+=("${test_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
