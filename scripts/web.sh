#!/usr/bin/env bash
# The game in a web browser: installs the missing Debian packages, builds the WebAssembly page into
# build-web/web/ (static files: index.html, kazum.js, kazum.wasm) and serves it on 127.0.0.1.
#   scripts/web.sh         build and serve (port 8000, or KAZUM_WEB_PORT)
#   scripts/web.sh build   build only
#   scripts/web.sh test    build with the tests and run them: the test suites as WebAssembly
#                          under node and the page's tests in headless Chromium
#   scripts/web.sh test-build   build with the tests only (scripts/test.sh builds so beforehand)
# Serving takes these options (scripts/relay.sh prints the last three for its relay):
#   --listen ADDR:PORT     where to serve ([::]:8000 or 0.0.0.0:8000: every address, so that the
#                          other player can open the invitation; [IPV6]:PORT in brackets)
#   --stun URL             a STUN server the pages use to find their outside address (repeatable)
#   --turn URL             a TURN relay for pages that no direct path joins (repeatable)
#   --turn-secret FILE     the relay's shared secret: the server makes the pages' short-lived
#                          relay credentials with it (the secret itself never reaches a page)
# The pages read their servers from build-web/web/online.json, written from these options (and
# removed when none is given: the pages then use no server, and only one network works).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/web.sh [serve|build|test|test-build] [--listen ADDR:PORT] [--stun URL]... [--turn URL]... [--turn-secret FILE]"
mode=serve
case "${1:-}" in serve|build|test|test-build) mode=$1; shift ;; esac
listen=127.0.0.1:${KAZUM_WEB_PORT:-8000}
stun=()
turn=()
secret=
while [ $# -gt 0 ]; do
  case "$1" in
    --listen|--stun|--turn|--turn-secret)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "scripts/web.sh: $1 needs a value" >&2; echo "$usage" >&2; exit 2; }
      case "$1" in
        --listen) listen=$2 ;;
        --stun) case "$2" in stun:*|stuns:*) stun+=("$2") ;; *) echo "scripts/web.sh: a STUN server is a stun: URL, not '$2'" >&2; exit 2 ;; esac ;;
        --turn) case "$2" in turn:*|turns:*) turn+=("$2") ;; *) echo "scripts/web.sh: a TURN relay is a turn: URL, not '$2'" >&2; exit 2 ;; esac ;;
        --turn-secret) secret=$2 ;;
      esac
      shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if [ "$mode" != serve ] && { [ "$listen" != "127.0.0.1:${KAZUM_WEB_PORT:-8000}" ] || [ ${#stun[@]} -gt 0 ] || [ ${#turn[@]} -gt 0 ] || [ -n "$secret" ]; }; then
  echo "scripts/web.sh: --listen, --stun, --turn and --turn-secret are for serving the page" >&2
  exit 2
fi
if [ ${#turn[@]} -gt 0 ] && [ -z "$secret" ]; then
  echo "scripts/web.sh: --turn needs --turn-secret FILE, the relay's secret that the pages' credentials are made with" >&2
  exit 2
fi
if [ -n "$secret" ] && [ ${#turn[@]} -eq 0 ]; then
  echo "scripts/web.sh: --turn-secret is the secret of a relay: name it with --turn URL" >&2
  exit 2
fi
if [ -n "$secret" ] && ! [ -r "$secret" ]; then
  echo "scripts/web.sh: cannot read the relay's secret file $secret" >&2
  exit 2
fi

# Debian's packages for the commands that are missing (a node or npm from elsewhere is kept).
need=()
command -v em++ > /dev/null || need+=(emscripten)
command -v node > /dev/null || need+=(nodejs)
if [ "$mode" = test ] || [ "$mode" = test-build ]; then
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
[ "$mode" = test ] || [ "$mode" = test-build ] && tests=ON
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel -DKAZUM_WERROR=ON -DKAZUM_BUILD_TESTS=$tests \
  -DKAZUM_HOST_TOOLS="$PWD/build-host" > /dev/null
if [ "$mode" = test ] || [ "$mode" = test-build ]; then
  cmake --build build-web -j"$(nproc)"
  rm -f build-web/web/online.json  # the pages under test use the servers each test gives them
  npm ci --prefix tests/web --no-audit --no-fund > /dev/null
  [ "$mode" = test-build ] && exit
  # The suites as WebAssembly (label wasm) load every core for minutes: they run first, and the
  # page's tests in the browser (label web) once they are done, never beside them.
  ctest --test-dir build-web --output-on-failure -j"$(nproc)" -LE web
  ctest --test-dir build-web --output-on-failure -j"$(nproc)" -L web
  exit
fi
cmake --build build-web -j"$(nproc)" --target kazum_web
[ "$mode" = build ] && exit
node tools/online_config.mjs build-web/web ${stun[@]+"${stun[@]}"} -- ${turn[@]+"${turn[@]}"}
exec node tools/web_server.mjs build-web/web "$listen" ${secret:+--turn-secret "$secret"}
