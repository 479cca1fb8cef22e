#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, in this order (arguments are
# passed on to the native suites' ctest):
#   1. the native build (build/) and its unit, screen and soak suites, which load the CPU;
#   2. the end-to-end tests of the real window in a virtual X display, once those are done (the
#      whole build among them runs alone);
#   3. the Windows build's tests (label windows: the zip's files and resources, the game under
#      Wine);
#   4. the Debian package's checks (lintian, appstreamcli, desktop-file-validate, the installed
#      game in a scratch root);
#   5. the web build's tests (scripts/web.sh test: the suites as WebAssembly under node, then the
#      page in headless Chromium).
# The suites that load every core for minutes never run beside the tests that read a window or a
# page: each step starts when the one before has ended. The builds the later steps test (the
# Windows zip, the Debian package, the web build) start at once in the background at the idle
# scheduling class (chrt --idle): they take only the time the steps before leave unused (the
# window's and the page's tests mostly wait), never a test's, and each step waits for its own.
# Their output is in build/logs/, and printed when their step comes.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every package of every step now, so that the builds in the background never wait on apt
# (scripts/windows.sh's and scripts/web.sh's own, which they then find installed).
web_need=()
command -v em++ > /dev/null || web_need+=(emscripten)
command -v node > /dev/null || web_need+=(nodejs)
command -v npm > /dev/null || web_need+=(npm)
command -v chromium > /dev/null || web_need+=(chromium)
[ -f /usr/src/googletest/CMakeLists.txt ] || web_need+=(googletest)
scripts/deps.sh test g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev zip ${web_need[@]+"${web_need[@]}"}
jobs=$(nproc)
logs=build/logs
mkdir -p "$logs" build-deb

# background NAME COMMAND...: COMMAND in a process group of its own at the idle scheduling class,
# its output in $logs/NAME.log; finish NAME waits for it, prints its output and fails with it.
declare -A pids=()
background() {
  local name=$1
  shift
  # A session of its own (its process group, to stop it by), which the kernel's scheduler also
  # makes a group of its own (autogroup) that shares the CPU out with the others' sessions (the
  # tests' games have theirs) as an equal: the group's nice value 19 makes it their lowest.
  (exec setsid bash -c 'echo 19 > /proc/self/autogroup 2> /dev/null || true; exec chrt --idle 0 "$@"' \
    background "$@") > "$logs/$name.log" 2>&1 &
  pids[$name]=$!
}
finish() {
  local code=0
  wait "${pids[$1]}" || code=$?
  unset "pids[$1]"
  cat "$logs/$1.log"
  [ "$code" = 0 ] || { echo "$1 failed (exit code $code): its output above" >&2; exit "$code"; }
}
stop_background() {
  local pid
  for pid in "${pids[@]}"; do kill -- "-$pid" 2> /dev/null || true; done
}
trap stop_background EXIT
background windows scripts/windows.sh
background package scripts/package.sh build-deb
background web scripts/web.sh test-build

echo "== native build and its suites"
# Line tables only (-g1): a backtrace still names files and lines, for a quarter less compile time.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DKAZUM_WERROR=ON -DKAZUM_BUILD_TESTS=ON -DKAZUM_BUILD_BENCH=ON > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE e2e "$@"

echo "== the real window (end-to-end)"
# At most 6 at once: each has its own X server drawing with llvmpipe, and a window whose frames
# cannot be drawn in time slows the game itself (the melt presents between its paces), so a
# machine with many cores would run more windows than it can draw.
ctest --test-dir build --output-on-failure -j"$(( jobs < 6 ? jobs : 6 ))" -L e2e -LE windows "$@"

echo "== Windows build and its tests"
finish windows
ctest --test-dir build --output-on-failure -L windows "$@"

echo "== Debian package"
finish package
tests/package/check_deb.sh "$(tail -1 "$logs/package.log")" build/tests/e2e/e2e_dump_tables

echo "== web build"
finish web
scripts/web.sh test
