#!/usr/bin/env bash
# Builds everything into build/ with warnings as errors and runs every test (unit, screen,
# thread, soak and the end-to-end tests in a virtual X display, the Windows build's under Wine),
# then builds the Debian package and checks it (lintian, appstreamcli, desktop-file-validate,
# the installed game in a scratch root), then the web build's tests (scripts/web.sh test: the
# suites as WebAssembly under node, the page in headless Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# The Windows build and its zip (build-win/), which the end-to-end tests play under Wine.
scripts/windows.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZUM_WERROR=ON -DKAZUM_BUILD_TESTS=ON -DKAZUM_BUILD_BENCH=ON > /dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"

echo "== Debian package"
mkdir -p build-deb
scripts/package.sh build-deb > build-deb/package.log 2>&1 || { cat build-deb/package.log >&2; exit 1; }
tests/package/check_deb.sh "$(tail -1 build-deb/package.log)" build/tests/e2e/e2e_dump_tables

echo "== web build"
scripts/web.sh test
