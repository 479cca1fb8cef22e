#!/usr/bin/env bash
# Fuzzes the typed-number conversion, the line editor, the reader of recorded runs (with a
# replay of what it accepts), the settings reader and the decoder of online play's messages,
# each for the given number of seconds (default 60) of a core, the five at once (for longer where
# the machine, or KAZUM_FUZZ_PARALLEL, has fewer cores), each one's output printed when it ends.
# Configures a clang build of its own (KAZUM_FUZZ_BUILD, default build-fuzz), builds only
# the fuzz targets and runs each on a scratch copy of its seed corpus, so the checked-in corpora
# stay as they are. A broken contract aborts with the input, and the script fails.
# Usage: tests/fuzz/run.sh [SECONDS]   or   tests/fuzz/run.sh build   (the build alone)
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KAZUM_FUZZ_BUILD:-$root/build-fuzz}

# Line tables only (-g1): enough for the reports' stacks, for less compile time.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DKAZUM_FUZZ=ON -DKAZUM_WERROR=ON -DKAZUM_BUILD_SDL=OFF -DKAZUM_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target number_parse_fuzz line_editor_fuzz replay_fuzz settings_fuzz \
  net_protocol_fuzz -j"${KAZUM_FUZZ_JOBS:-2}"
[ "$seconds" = build ] && exit

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/line_editor_corpus" "$work/replay_corpus" "$work/net_corpus" \
  "$build/fuzz-artifacts"
cp "$here"/corpus/* "$work/corpus/"
cp "$here"/line_editor_corpus/* "$work/line_editor_corpus/"
cp "$here"/net_corpus/* "$work/net_corpus/"
cp "$here"/replay_corpus/* "$root"/tests/replays/*.kzr "$work/replay_corpus/" 2> /dev/null || true
mkdir -p "$work/settings_corpus"
cp "$here"/settings_corpus/* "$work/settings_corpus/"

# fuzz NAME BINARY OPTION... : the fuzzer in the background, its output (libFuzzer's final
# statistics, for the rates below, among it) in $work/NAME.log. The five run at once: on fewer
# cores than five, for as much longer as gives each its SECONDS of a core (on 2 cores, 150 s
# each for 60: the five minutes of a core in two and a half), and their rates are counted per
# second of a core.
cores=${KAZUM_FUZZ_PARALLEL:-$(nproc)}
[ "$cores" -gt 5 ] && cores=5
parallel=5
wall=$(( (seconds * 5 + cores - 1) / cores ))
[ "$cores" = 5 ] && wall=$seconds
declare -A names=()
failed=0
reap() {  # waits for one fuzzer to end and prints its output
  local pid name code=0
  wait -n -p pid || code=$?
  name=${names[$pid]}
  unset "names[$pid]"
  echo "== fuzzing $name: its output"
  cat "$work/$name.log"
  [ "$code" = 0 ] || { echo "fuzzing $name failed (exit code $code)" >&2; failed=1; }
}
fuzz() {
  local name=$1 binary=$2
  shift 2
  while [ ${#names[@]} -ge "$parallel" ]; do reap; done
  echo "== fuzzing $name for $wall s ($seconds s of a core)"
  "$build/tests/fuzz/$binary" -max_total_time="$wall" -print_final_stats=1 "$@" \
    > "$work/$name.log" 2>&1 &
  names[$!]=$name
}
fuzz number number_parse_fuzz -max_len=300 -dict="$here/number_parse.dict" \
  -artifact_prefix="$build/fuzz-artifacts/" "$work/corpus"
fuzz line_editor line_editor_fuzz -max_len=4096 -artifact_prefix="$build/fuzz-artifacts/line-editor-" \
  "$work/line_editor_corpus"
fuzz replay replay_fuzz -max_len=65536 -dict="$here/replay.dict" \
  -artifact_prefix="$build/fuzz-artifacts/replay-" "$work/replay_corpus"
fuzz settings settings_fuzz -max_len=2048 -dict="$here/settings.dict" \
  -artifact_prefix="$build/fuzz-artifacts/settings-" "$work/settings_corpus"
fuzz net net_protocol_fuzz -max_len=4096 -dict="$here/net_protocol.dict" \
  -artifact_prefix="$build/fuzz-artifacts/net-" "$work/net_corpus"
while [ ${#names[@]} -gt 0 ]; do reap; done
[ "$failed" = 0 ] || exit 1

rate() { sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$1" | awk -v c="$cores" '{ print int($1 * 5 / c) }'; }
echo "== inputs a second: number conversion $(rate "$work/number.log"), line editor $(rate "$work/line_editor.log"), recorded runs $(rate "$work/replay.log"), settings $(rate "$work/settings.log"), online messages $(rate "$work/net.log")"
