#!/usr/bin/env bash
# Fuzzes the typed-number conversion, then the line editor, then the reader of recorded runs
# (with a replay of what it accepts), the settings reader and the decoder of online play's
# messages, each for the given number of seconds (default 60). Configures a clang build of its
# own (KAZUM_FUZZ_BUILD, default build-fuzz), builds only the fuzz targets and runs each on a
# scratch copy of its seed corpus, so the checked-in corpora stay as they are. A broken contract
# aborts with the input, and the script fails.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KAZUM_FUZZ_BUILD:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAZUM_FUZZ=ON -DKAZUM_WERROR=ON -DKAZUM_BUILD_SDL=OFF -DKAZUM_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target number_parse_fuzz line_editor_fuzz replay_fuzz settings_fuzz \
  net_protocol_fuzz -j"${KAZUM_FUZZ_JOBS:-2}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/line_editor_corpus" "$work/replay_corpus" "$work/net_corpus" \
  "$build/fuzz-artifacts"
cp "$here"/corpus/* "$work/corpus/"
cp "$here"/line_editor_corpus/* "$work/line_editor_corpus/"
cp "$here"/net_corpus/* "$work/net_corpus/"
cp "$here"/replay_corpus/* "$root"/tests/replays/*.kzr "$work/replay_corpus/" 2> /dev/null || true

# libFuzzer's final statistics (on stderr) are kept beside its output for the rates below.
"$build/tests/fuzz/number_parse_fuzz" -max_total_time="$seconds" -max_len=300 \
  -dict="$here/number_parse.dict" -artifact_prefix="$build/fuzz-artifacts/" \
  -print_final_stats=1 "$work/corpus" 2> >(tee "$work/number.log" >&2)

echo "== fuzzing the line editor"
"$build/tests/fuzz/line_editor_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$build/fuzz-artifacts/line-editor-" -print_final_stats=1 \
  "$work/line_editor_corpus" 2> >(tee "$work/line_editor.log" >&2)

echo "== fuzzing the reader of recorded runs"
"$build/tests/fuzz/replay_fuzz" -max_total_time="$seconds" -max_len=65536 \
  -dict="$here/replay.dict" -artifact_prefix="$build/fuzz-artifacts/replay-" \
  -print_final_stats=1 "$work/replay_corpus" 2> >(tee "$work/replay.log" >&2)

# Then the settings reader (settings.ini), for as long.
echo "== fuzzing the settings reader"
mkdir -p "$work/settings_corpus"
cp "$here"/settings_corpus/* "$work/settings_corpus/"
"$build/tests/fuzz/settings_fuzz" -max_total_time="$seconds" -max_len=2048 \
  -dict="$here/settings.dict" -artifact_prefix="$build/fuzz-artifacts/settings-" \
  -print_final_stats=1 "$work/settings_corpus" 2> >(tee "$work/settings.log" >&2)

echo "== fuzzing the messages of online play"
"$build/tests/fuzz/net_protocol_fuzz" -max_total_time="$seconds" -max_len=4096 \
  -dict="$here/net_protocol.dict" -artifact_prefix="$build/fuzz-artifacts/net-" \
  -print_final_stats=1 "$work/net_corpus" 2> >(tee "$work/net.log" >&2)
wait  # for the tees

rate() { sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$1"; }
echo "== inputs a second: number conversion $(rate "$work/number.log"), line editor $(rate "$work/line_editor.log"), recorded runs $(rate "$work/replay.log"), settings $(rate "$work/settings.log"), online messages $(rate "$work/net.log")"
