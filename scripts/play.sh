#!/usr/bin/env bash
# Builds the game into build/ and starts it; options are passed to the game (kazum --help).
# Needs only the build packages: the tests and benchmarks are built where their packages are.
# KAZUM_PLAY_BUILD_DIR and KAZUM_PLAY_CMAKE_ARGS choose another build folder and add configure
# options (the end-to-end test of a first build uses them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh play
build=${KAZUM_PLAY_BUILD_DIR:-build}
# shellcheck disable=SC2086  # the extra arguments are words
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KAZUM_PLAY_CMAKE_ARGS:-} | { grep '^-- kazum ' || true; }
cmake --build "$build" -j"$(nproc)" --target kazum
exec "$build/kazum" "$@"
