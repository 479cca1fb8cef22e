// The replay viewer's seeks (platform/replay/replay_viewer.h), without a window: every key read
// of the corpus's longest recording (matches.kzr, seven matches in one run) sought in turn from
// the last to the first, so that each seek goes back to a keyframe and runs on to its read. The
// counter slowest_ms is the slowest of them, which must stay under 50 ms. The first landing, at
// the end, is not counted: it is the first visit there, which takes the keyframes, measured on
// its own (BM_ViewerFirstSeekToTheEnd).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/replay/replay_viewer.h"

namespace kazum {
namespace {

replay::Recording longest() {
  std::ifstream in(KAZUM_BENCH_LONGEST_REPLAY, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  replay::ParseResult parsed = replay::parse(text.str());
  return parsed.recording ? std::move(*parsed.recording) : replay::Recording{};
}

// A window whose clock moves only in the viewer's waits.
struct StillWindow final : ConsolePort {
  Nanos now{0};
  TimeOfDay local_time() override { return {}; }
  Nanos monotonic_now() override { return now; }
  void sleep_until(Nanos deadline) override { now = std::max(now, deadline); }
  void key_starved(KeyQueue& /*queue*/) override {}
};

void BM_ViewerOpens(benchmark::State& state) {
  const replay::Recording rec = longest();
  for (auto _ : state) {
    replay::ReplayTimeline timeline(rec);
    benchmark::DoNotOptimize(timeline.key_reads().size());
  }
}
BENCHMARK(BM_ViewerOpens)->Unit(benchmark::kMillisecond);

// A first seek to the far end: the viewer opened there, its run going from the start to the last
// key read with no keyframe ahead yet (it takes them on its way).
void BM_ViewerFirstSeekToTheEnd(benchmark::State& state) {
  const replay::Recording rec = longest();
  for (auto _ : state) {
    StillWindow window;
    replay::ReplayViewer viewer(rec, {window,
                                      [](Nanos, const KeyQueue&) {
                                        throw ProgramExit{0, true};
                                      },
                                      {}});
    viewer.open_at(rec.events.back().micros);
    try {
      viewer.run();
    } catch (const ProgramExit&) {
    }
    benchmark::DoNotOptimize(viewer.timeline().keyframes().size());
    std::size_t bytes = 0, largest = 0;
    for (const replay::ReplayTimeline::Keyframe& k : viewer.timeline().keyframes()) {
      bytes += k.bytes();
      largest = std::max(largest, k.bytes());
    }
    state.counters["keyframes"] = static_cast<double>(viewer.timeline().keyframes().size());
    state.counters["pixels_kb"] = static_cast<double>(bytes) / 1024;
    state.counters["largest_kb"] = static_cast<double>(largest) / 1024;
  }
}
BENCHMARK(BM_ViewerFirstSeekToTheEnd)->Unit(benchmark::kMillisecond);

void BM_ViewerSeeksEveryKeyRead(benchmark::State& state) {
  const replay::Recording rec = longest();
  if (rec.events.empty()) {
    state.SkipWithError("the recording cannot be read");
    return;
  }
  double slowest = 0;
  double total = 0;
  std::size_t seeks = 0;
  for (auto _ : state) {
    StillWindow window;
    std::unique_ptr<replay::ReplayViewer> viewer;
    std::size_t next = 0;  // the key read sought next, counted down
    std::chrono::steady_clock::time_point asked;
    bool seeking = false;
    viewer = std::make_unique<replay::ReplayViewer>(
        rec, replay::ReplayViewer::Window{
                 window,
                 [&](Nanos deadline, const KeyQueue&) {
                   window.now = std::max(window.now, deadline);
                   // Waits come only while paused at a landing.
                   if (seeking) {
                     const double ms = std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count();
                     slowest = std::max(slowest, ms);
                     total += ms;
                     ++seeks;
                   }
                   if (next == 0) throw ProgramExit{0, true};
                   --next;
                   seeking = true;
                   asked = std::chrono::steady_clock::now();
                   viewer->seek(viewer->timeline().key_reads()[next].micros);
                 },
                 {}});
    next = viewer->timeline().key_reads().size();
    viewer->open_at(rec.events.back().micros);
    try {
      viewer->run();
    } catch (const ProgramExit&) {
    }
  }
  state.counters["slowest_ms"] = slowest;
  state.counters["mean_ms"] = seeks > 0 ? total / static_cast<double>(seeks) : 0;
  state.counters["seeks"] = static_cast<double>(seeks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ViewerSeeksEveryKeyRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kazum
