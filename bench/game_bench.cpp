// The game's costliest repeated work: one pass of the fight (clear, both health boxes, the
// scenery, both fighters, one key read), to be read beside BM_MemsetScreen of the framebuffer.
#include <benchmark/benchmark.h>

#include <optional>

#include "console/console.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"

namespace kazum {
namespace {

// Arena 6 draws the most scenery (five floors and three rows of single characters); full
// health bars draw the most blocks. Each pass reads "q", which no player uses, so the fight
// stays where it is and the next iteration redraws the same screen.
void BM_FightRoundArena6(benchmark::State& state) {
  HeadlessPort port;
  port.key_source = []() -> std::optional<Key> { return Key::character('q'); };
  Console console(port);
  GameState game_state;
  Game g{console, game_state};
  console.set_screen_mode(13);
  run_new_match(g);
  game_state.arena = 6;
  game_state.p1_color = 1;
  game_state.p2_color = 4;
  run_load_sprites(g);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_fight_round(g));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FightRoundArena6);

}  // namespace
}  // namespace kazum
