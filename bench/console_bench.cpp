// Costs of the console's hot operations, each beside a plain memory operation on the same bytes
// so the ratio can be read off.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/common/system_port.h"
#include "platform/headless/headless_port.h"

namespace kazum {
namespace {

constexpr std::size_t kScreenBytes = 320 * 200;

struct Mode13 {
  HeadlessPort port;
  Console console{port};
  Mode13() { console.set_screen_mode(13); }
};

// 40 columns by 25 rows of text, every cell painted: the 24 scrolling rows by print_line,
// the last row by print_text (print_line there would scroll).
void BM_FullScreenPrint(benchmark::State& state) {
  Mode13 m;
  const std::string row(40, 'K');
  for (auto _ : state) {
    m.console.locate(1, 1);
    for (int r = 1; r <= 24; ++r) {
      m.console.locate(r, 1);
      m.console.print_text(row);
    }
    m.console.locate(25, 1);
    m.console.print_text(row);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kScreenBytes));
}
BENCHMARK(BM_FullScreenPrint);

void BM_ClearScreen(benchmark::State& state) {
  Mode13 m;
  for (auto _ : state) {
    m.console.clear_screen();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kScreenBytes));
}
BENCHMARK(BM_ClearScreen);

void BM_MemsetScreen(benchmark::State& state) {
  std::vector<std::uint8_t> screen(kScreenBytes);
  for (auto _ : state) {
    std::memset(screen.data(), 0, screen.size());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kScreenBytes));
}
BENCHMARK(BM_MemsetScreen);

// The melt's work without its pacing: 5000 passes of a 49 by 49 get_block and put_block.
void BM_Melt5000Unpaced(benchmark::State& state) {
  Mode13 m;
  std::array<std::uint16_t, 5001> block{};
  for (auto _ : state) {
    for (int pass = 0; pass < 5000; ++pass) {
      const int x = (pass * 37) % 271;
      const int y = (pass * 11) % 150;
      m.console.get_block(x, y, x + 48, y + 48, block);
      m.console.put_block(x, y + 1, block, 3);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 5000 * 2 * 49 * 49);
}
BENCHMARK(BM_Melt5000Unpaced)->Unit(benchmark::kMillisecond);

// The melt as a player sees it: paced against the real clock, sleeping between copies. Wall
// time is the figure (about 2.5 s wanted); CPU time shows that the pacing sleeps, not spins.
void BM_Melt5000Paced(benchmark::State& state) {
  struct ClockPort : SystemPort {
    void key_starved(KeyQueue& /*queue*/) override { throw std::logic_error("no keys here"); }
  };
  ClockPort port;
  Console console(port);
  console.set_screen_mode(13);
  std::array<std::uint16_t, 5001> block{};
  for (auto _ : state) {
    for (int pass = 0; pass < 5000; ++pass) {
      const int x = (pass * 37) % 271;
      const int y = (pass * 11) % 150;
      console.get_block(x, y, x + 48, y + 48, block);
      console.put_block(x, y + 1, block, 3);
    }
  }
}
BENCHMARK(BM_Melt5000Paced)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same bytes moved by memcpy: 5000 passes of 49 rows of 49 bytes out and back.
void BM_Memcpy5000Blocks(benchmark::State& state) {
  std::vector<std::uint8_t> screen(kScreenBytes, 7);
  std::array<std::uint8_t, 49 * 49> block{};
  for (auto _ : state) {
    for (int pass = 0; pass < 5000; ++pass) {
      const int x = (pass * 37) % 271;
      const int y = (pass * 11) % 150;
      for (int r = 0; r < 49; ++r)
        std::memcpy(&block[static_cast<std::size_t>(r * 49)],
                    &screen[static_cast<std::size_t>((y + r) * 320 + x)], 49);
      for (int r = 0; r < 49; ++r)
        std::memcpy(&screen[static_cast<std::size_t>((y + 1 + r) * 320 + x)],
                    &block[static_cast<std::size_t>(r * 49)], 49);
    }
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 5000 * 2 * 49 * 49);
}
BENCHMARK(BM_Memcpy5000Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kazum
