#!/usr/bin/env bash
# Builds the build-time tools (glyphgen, icongen) for this machine into DIR, for a cross build to import
# with -DKAZUM_HOST_TOOLS=DIR. Usage: scripts/host-tools.sh DIR
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: scripts/host-tools.sh DIR}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKAZUM_BUILD_SDL=OFF -DKAZUM_BUILD_TESTS=OFF \
  -DKAZUM_BUILD_BENCH=OFF > /dev/null
targets=(glyphgen)
# icongen where libpng was found (the Windows build needs it for its .ico, the web build for its app icons).
if cmake --build "$dir" --target help | grep -w icongen > /dev/null; then targets+=(icongen); fi
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
