#!/usr/bin/env bash
# Installs the Debian packages that building, playing or testing needs and that are missing.
# Usage: scripts/deps.sh play|package|test
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config libsdl2-dev fonts-pc libfreetype-dev libpng-dev)
test_pkgs=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool x11-apps x11-xkb-utils
           python3 python3-pil python3-numpy python3-xlib wine wine64)
# Building the Debian package and running the distribution's checks on it.
package_pkgs=(dpkg-dev file lintian appstream desktop-file-utils)

want=("${build_pkgs[@]}")
case "${1:-play}" in
  test) want+=("${test_pkgs[@]}" "${package_pkgs[@]}") ;;
  package) want+=("${package_pkgs[@]}") ;;
esac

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
