#!/usr/bin/env bash
# Builds the Debian package of the desktop game: a Release build for /usr with Debian's build
# flags (hardening included), then CPack's DEB generator. Prints the package's path last.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
dir=${1:-build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags=$(dpkg-buildflags --get CFLAGS) cxxflags=$(dpkg-buildflags --get CXXFLAGS)
cppflags=$(dpkg-buildflags --get CPPFLAGS) ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKAZUM_BUILD_TESTS=OFF -DKAZUM_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cflags $cppflags" -DCMAKE_CXX_FLAGS="$cxxflags $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" > /dev/null
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/kazum_*.deb
(cd "$dir" && cpack -G DEB > cpack.log) || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$dir"/kazum_*.deb
