#!/usr/bin/env bash
# Builds everything into build/ with warnings as errors and runs every test (unit, screen,
# thread, soak and the end-to-end tests in a virtual X display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZUM_WERROR=ON > /dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
