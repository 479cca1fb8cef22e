// A recorded whole match checked without a window (--replay FILE --check), and its file's size:
// the corpus's escape.kzr, one match from the title to Escape on the winner screen, the melt
// included.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "game/driver.h"
#include "platform/replay/replay.h"

namespace kazum {
namespace {

void BM_CheckWholeMatch(benchmark::State& state) {
  std::ifstream in(KAZUM_BENCH_REPLAY, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  for (auto _ : state) {
    const replay::ParseResult parsed = replay::parse(text.str());
    if (!parsed.recording) {
      state.SkipWithError("the recording cannot be read");
      return;
    }
    benchmark::DoNotOptimize(
        replay::check(*parsed.recording, "match", [](Console& c) { run_game(c); }));
  }
  state.counters["file_bytes"] = static_cast<double>(text.str().size());
}
BENCHMARK(BM_CheckWholeMatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kazum
