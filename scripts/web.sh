#!/usr/bin/env bash
# The game in a web browser: installs the missing Debian packages, builds the WebAssembly page into
# build-web/web/ (static files: index.html, kazum.js, kazum.wasm) and serves it on 127.0.0.1.
#   scripts/web.sh         build and serve (port 8000, or KAZUM_WEB_PORT)
#   scripts/web.sh build   build only
#   scripts/web.sh test    build with the tests and run them: the test suites as WebAssembly
#                          under node and the page's tests in headless Chromium
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-serve}
case "$mode" in serve|build|test) ;; *) echo "usage: scripts/web.sh [serve|build|test]" >&2; exit 2 ;; esac

# Debian's packages for the commands that are missing (a node or npm from elsewhere is kept).
need=()
command -v em++ > /dev/null || need+=(emscripten)
command -v node > /dev/null || need+=(nodejs)
if [ "$mode" = test ]; then
  command -v npm > /dev/null || need+=(npm)
  command -v chromium > /dev/null || need+=(chromium)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
fi
scripts/deps.sh play ${need[@]+"${need[@]}"}
# emscripten's own node scripts find their modules there, whichever node comes first on PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# glyphgen runs at build time, so it comes from a native build (FreeType is not cross-built).
scripts/host-tools.sh build-host
tests=OFF
[ "$mode" = test ] && tests=ON
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel -DKAZUM_WERROR=ON -DKAZUM_BUILD_TESTS=$tests \
  -DKAZUM_HOST_TOOLS="$PWD/build-host" > /dev/null
if [ "$mode" = test ]; then
  cmake --build build-web -j"$(nproc)"
  npm ci --prefix tests/web --no-audit --no-fund > /dev/null
  # The suites as WebAssembly (label wasm) load every core for minutes: they run first, and the
  # page's tests in the browser (label web) once they are done, never beside them.
  ctest --test-dir build-web --output-on-failure -j"$(nproc)" -LE web
  ctest --test-dir build-web --output-on-failure -j"$(nproc)" -L web
  exit
fi
cmake --build build-web -j"$(nproc)" --target kazum_web
[ "$mode" = build ] && exit
exec node tools/web_server.mjs build-web/web "${KAZUM_WEB_PORT:-8000}"
