// A match ready to fight on the headless console: new_match's fields, arena 1 and two fighter
// colours that no box or bar uses, so every cell's colour tells whose it is.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "console/console.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/game_rig.h"
#include "support/keys.h"
#include "support/screen_reader.h"

namespace kazum::test {

inline constexpr int kP1Color = 50;
inline constexpr int kP2Color = 100;

// Row 13 as a player sees it with both fighters in the neutral pose at these columns.
inline std::string body_row(int p1_col, int p2_col) {
  return std::string(static_cast<std::size_t>(p1_col - 1), ' ') + "┌┼┐" +
         std::string(static_cast<std::size_t>(p2_col - p1_col - 3), ' ') + "┌┼┐";
}

// Row 2 from `first` (2 for player 1, 19 for player 2): `yellow` blocks in yellow, the rest in red.
inline testing::AssertionResult bar_shows(const ScreenReader& s, int first, int yellow) {
  const std::string lit(static_cast<std::size_t>(yellow), '\xDB');
  const std::string lost(static_cast<std::size_t>(10 - yellow), '\xDB');
  testing::AssertionResult r = s.reads(2, first, lit, colour::kYellow);
  if (!r) return r;
  return s.reads(2, first + yellow, lost, colour::kRed);
}

class FightTest : public testing::Test, public GameRig {
 protected:
  FightTest() {
    con.set_screen_mode(13);
    run_new_match(g);
    state.arena = 1;
    state.p1_color = kP1Color;
    state.p2_color = kP2Color;
  }

  // Scripts `keys` and plays from load_sprites until the game waits for one more key: the
  // screen then shows the pass that came after the last key.
  void play(std::initializer_list<Key> keys) {
    port.script(keys);
    play_script();
  }
  void play_script() {
    EXPECT_THROW(run_steps(g, Step::load_sprites, [](Step) { return false; }), ScriptExhausted);
  }

  ScreenReader screen() const { return ScreenReader(con); }
};

}  // namespace kazum::test
