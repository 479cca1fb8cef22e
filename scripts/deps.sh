#!/usr/bin/env bash
# Installs the Debian packages that building, playing or testing needs and that are missing.
# Usage: scripts/deps.sh play|package|test|only [PACKAGE...]   (only: just the named packages)
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config libsdl2-dev fonts-pc libfreetype-dev libpng-dev)
# icoutils: wrestool and icotool, with which the Windows test reads the icons kazum.exe carries.
# clang-14 and clang-format-14: CI's second compiler and the house style's check (.ci/run).
test_pkgs=(libgtest-dev libbenchmark-dev clang clang-14 clang-format-14 libclang-rt-14-dev xvfb xdotool x11-apps x11-xkb-utils
           python3 python3-pil python3-numpy python3-xlib wine wine64 icoutils
           iproute2  # ip netns: the browser pages of online play meet inside a namespace of their own
           coturn    # scripts/relay.sh's relay, tested inside such a namespace
           iptables)  # the routers of the simulated internet the pages meet across
# Building the Debian package and running the distribution's checks on it.
package_pkgs=(dpkg-dev file lintian appstream desktop-file-utils)

mode=${1:-play}
[ $# -gt 0 ] && shift
case "$mode" in
  play) want=("${build_pkgs[@]}") ;;
  test) want=("${build_pkgs[@]}" "${test_pkgs[@]}" "${package_pkgs[@]}") ;;
  package) want=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
  only) want=() ;;
  *) echo "usage: scripts/deps.sh play|package|test|only [PACKAGE...]" >&2; exit 2 ;;
esac
want+=("$@")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
# Through env: sudo's default policy clears the environment it is given.
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
# Debian starts coturn as a system service on its own configuration, which serves whoever asks;
# scripts/relay.sh runs the relay itself, with its own secret and limits, when asked to.
if [[ " ${missing[*]} " == *" coturn "* ]] && command -v systemctl > /dev/null &&
   systemctl is-enabled coturn > /dev/null 2>&1; then
  echo "Stopping and disabling the coturn system service (scripts/relay.sh runs the relay when asked)"
  "${sudo[@]}" systemctl disable --now coturn > /dev/null 2>&1 || true
fi
