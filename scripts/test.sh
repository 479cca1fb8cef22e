#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, in this order (arguments are
# passed on to the native suites' ctest):
#   1. the native build (build/) and its unit, screen and soak suites, which load the CPU;
#   2. the end-to-end tests of the real window in a virtual X display, once those are done (the
#      whole build among them runs alone);
#   3. the Windows build and its zip (scripts/windows.sh), then its tests (label windows: the
#      zip's files and resources, the game under Wine);
#   4. the Debian package, built and checked (lintian, appstreamcli, desktop-file-validate, the
#      installed game in a scratch root);
#   5. the web build's tests (scripts/web.sh test: the suites as WebAssembly under node, then the
#      page in headless Chromium).
# The suites that load every core for minutes never run beside the tests that read a window or a
# page: each step starts when the one before has ended.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

echo "== native build and its suites"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZUM_WERROR=ON -DKAZUM_BUILD_TESTS=ON -DKAZUM_BUILD_BENCH=ON > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE e2e "$@"

echo "== the real window (end-to-end)"
# At most 6 at once: each has its own X server drawing with llvmpipe, and a window whose frames
# cannot be drawn in time slows the game itself (the melt presents between its paces), so a
# machine with many cores would run more windows than it can draw.
ctest --test-dir build --output-on-failure -j"$(( jobs < 6 ? jobs : 6 ))" -L e2e -LE windows "$@"

echo "== Windows build and its tests"
scripts/windows.sh
ctest --test-dir build --output-on-failure -L windows "$@"

echo "== Debian package"
mkdir -p build-deb
scripts/package.sh build-deb > build-deb/package.log 2>&1 || { cat build-deb/package.log >&2; exit 1; }
tests/package/check_deb.sh "$(tail -1 build-deb/package.log)" build/tests/e2e/e2e_dump_tables

echo "== web build"
scripts/web.sh test
