// Two whole matches replayed from one key script on the headless console, from the title to
// Escape on the second winner screen, with the key screens read back along the way and the
// first fight screen held against a text dump.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/random.h"
#include "console/rounding.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/game_rig.h"
#include "support/keys.h"
#include "support/landmarks.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using test::ch;
using test::kEnter;
using test::kEscape;
using test::kLeft;
using test::kRight;

using test::ScreenReader;

constexpr int kP1Color = 3;  // three Right arrows from 0
constexpr int kP2Color = 5;  // five Right arrows from 0

// The object texts by story roll, 0 to 9.
constexpr std::array<const char*, 10> kObjects = {
    "train.",  "salami.",          "salami.",          "salami.",          "salami.",
    "turkey.", "piece of doodoo.", "piece of doodoo.", "piece of doodoo.", "piece of doodoo."};

// The first pass of the fight in arena 3, both fighters at their start columns.
constexpr const char* kFirstPass =
    " 1|┌──────────┐     ┌──────────┐\n"
    " 2|│██████████│ --  │██████████│\n"
    " 3|└──────────┘     └──────────┘\n"
    " 4|  Player 1         Player 2\n"
    " 5|\n"
    " 6|\n"
    " 7|\n"
    " 8|\n"
    " 9|\n"
    "10|\n"
    "11|\n"
    "12|\n"
    "13| ┌┼┐               ┌┼┐\n"
    "14| ┌┴┐               ┌┴┐\n"
    "15|^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
    "16|\n"
    "17|\n"
    "18|\n"
    "19|\n"
    "20|\n"
    "21|\n"
    "22|\n"
    "23|\n"
    "24|\n"
    "25|\n";

class WholeMatchTest : public testing::Test, public test::GameRig {
 protected:
  // Sets the clock to the first second from 10:00 on for which `wanted` holds of a copy of the
  // console's generator as it stands now and the clock's value: the rolls a step will draw.
  void set_clock_where(const std::function<bool(RandomGenerator, double)>& wanted) {
    for (int second = 36000; second < 86400; ++second) {
      port.set_seconds_since_midnight(second);
      RandomGenerator r = test::probe(con).random();
      if (wanted(r, static_cast<double>(con.timer_seconds()))) return;
    }
    ADD_FAILURE() << "no second of the day gives the roll wanted";
  }
  static int roll(RandomGenerator& r, double clock, int n) {
    r.reseed(clock);
    return floor_int(static_cast<double>(r.next_unit()) * n);
  }
  void set_clock_for_finish(int kind) {
    set_clock_where([kind](RandomGenerator r, double t) { return roll(r, t, 3) == kind; });
  }

  int count(Step step) const {
    int n = 0;
    for (Step s : history) n += s == step;
    return n;
  }

  ScreenReader screen() const { return ScreenReader(con); }

  std::vector<Step> history;
};

TEST_F(WholeMatchTest, TwoMatchesFromTitleToEscape) {
  // ---- first match: player 1 wins by ten punches, melt and flash, the story ----
  port.script(ch('k'));                                           // the title's key
  port.script({kRight, kRight, kRight, kEnter});                  // player 1: colour 3
  port.script({kRight, kRight, kRight, kRight, kRight, kEnter});  // player 2: colour 5
  port.script_text("abc");                                        // not a number: asked again
  port.script(kEnter);
  port.script_text("3");
  port.script(kEnter);
  for (int i = 0; i < 16; ++i) port.script(ch('x'));  // 15 steps to column 17, one refused
  for (int i = 0; i < 10; ++i) port.script(ch('c'));  // ten punches in reach
  port.script(ch('a'));                               // after the announcement: the flash's key
  port.script(ch('b'));                               // after the flash
  port.script(ch('s'));                               // winner screen: the story
  port.script(ch(' '));                               // story: a new match
  // ---- second match: colours kept, player 2 wins by ten kicks, the dots, Escape ----
  port.script(kEnter);
  port.script(kEnter);
  port.script_text("1");
  port.script(kEnter);
  for (int i = 0; i < 15; ++i) port.script(kLeft);    // player 2 walks to column 5
  for (int i = 0; i < 10; ++i) port.script(ch('1'));  // ten kicks in reach
  port.script(ch('q'));
  port.script(ch('w'));
  port.script(kEscape);

  int story_age = -1;
  int story_roll = -1;
  // Runs before each step, so the screen shows what the steps before it left.
  auto before = [&](Step next) {
    history.push_back(next);
    const ScreenReader s = screen();
    switch (next) {
      case Step::new_match:
        if (count(Step::new_match) == 1) {  // after the title
          EXPECT_TRUE(s.reads(test::landmarks::title));
          EXPECT_TRUE(s.reads(11, 17, " vs. ", colour::kYellow));
        } else if (history[history.size() - 2] == Step::story_screen) {
          EXPECT_EQ(test::probe(con).mode(), DisplayMode::kMode12);
          EXPECT_TRUE(s.reads(1, 1, "Story:", colour::kLightBlue));
          EXPECT_TRUE(s.reads(2, 1, "  Pezz Rio was known for his text color", colour::kGreen));
          EXPECT_TRUE(s.reads(6, 1,
                              "He died at  " + std::to_string(story_age) +
                                  "  when he was hit by a " +
                                  kObjects[static_cast<std::size_t>(story_roll)],
                              2));
          EXPECT_TRUE(s.reads(7, 1, "Press escape to end.", colour::kGreen));
        }
        break;
      case Step::pick_p2_color:
        if (count(Step::arena_menu) == 1) {  // player 1's picker of the second match
          EXPECT_EQ(test::probe(con).mode(), DisplayMode::kMode13);
          EXPECT_TRUE(s.reads(5, 1, "Player 1 Color: ", colour::kRed));
          EXPECT_TRUE(s.reads(7, 8, " 3 ", kP1Color));
        }
        break;
      case Step::arena_menu:
        EXPECT_EQ(test::probe(con).mode(), DisplayMode::kMode13);
        EXPECT_TRUE(s.reads(7, 8, " 3 ", kP1Color));
        EXPECT_TRUE(s.reads(7, 25, " 5 ", kP2Color));
        EXPECT_EQ(state.p1_color, kP1Color);
        EXPECT_EQ(state.p2_color, kP2Color);
        break;
      case Step::load_sprites:
        if (history[history.size() - 2] == Step::arena_menu && count(Step::arena_menu) == 1) {
          EXPECT_TRUE(s.reads(8, 1, "Select: abc", colour::kRed));
          EXPECT_TRUE(s.reads(9, 1, std::string(40, ' '), 0));
          EXPECT_TRUE(s.reads(10, 1, "Redo from start", colour::kRed));
          EXPECT_TRUE(s.reads(11, 1, "Select: 3", colour::kRed));
          EXPECT_EQ(state.arena, 3.0f);
        }
        break;
      case Step::fight_round:
        // The second pass is about to clear the screen: the first is still shown.
        if (count(Step::fight_round) == 2 && count(Step::arena_menu) == 1) {
          EXPECT_EQ(s.dump(), kFirstPass);
          EXPECT_TRUE(s.reads_utf8(13, 2, "┌┼┐", kP1Color));
          EXPECT_TRUE(s.reads_utf8(13, 20, "┌┼┐", kP2Color));
          EXPECT_TRUE(s.reads(15, 1, std::string(30, '^'), colour::kRed));
        }
        break;
      case Step::p1_punch:
        if (count(Step::p1_punch) == 1) {
          // After the refused sixteenth step the fighters touch.
          EXPECT_EQ(state.p1_col, 17.0f);
          EXPECT_EQ(state.p2_col, 20.0f);
          EXPECT_TRUE(s.reads_utf8(13, 17, "┌┼┐", kP1Color));
          EXPECT_TRUE(s.reads_utf8(13, 20, "┌┼┐", kP2Color));
        }
        break;
      case Step::finish:
        if (count(Step::finish) == 1) {
          EXPECT_EQ(state.p2_health, 0.0f);
          EXPECT_EQ(state.p1_health, 100.0f);
          EXPECT_EQ(state.winner, 1.0f);
          // The last punch's pose is still up, and the loser's bar still shows one block.
          EXPECT_TRUE(s.reads_utf8(13, 17, "┌┼─", kP1Color));
          EXPECT_TRUE(s.reads_utf8(2, 19, "█", colour::kYellow));
          EXPECT_TRUE(s.reads_utf8(2, 20, "█████████", colour::kRed));
          set_clock_for_finish(0);  // the melt
        } else {
          EXPECT_EQ(state.p1_health, 0.0f);
          EXPECT_EQ(state.p2_health, 100.0f);
          EXPECT_EQ(state.winner, 2.0f);
          EXPECT_EQ(state.p2_col, 5.0f);
          EXPECT_TRUE(s.reads_utf8(14, 5, "─┴┐", kP2Color));
          set_clock_for_finish(1);  // the dots
        }
        break;
      case Step::finish_melt:
      case Step::finish_dots: EXPECT_TRUE(s.reads(test::landmarks::finish)); break;
      case Step::winner_screen:
        if (count(Step::winner_screen) == 1) {  // after the flash of key "a"
          EXPECT_TRUE(s.reads(12, 17, ":.:", colour::kRed));
          EXPECT_TRUE(s.reads(13, 1, "a", colour::kRed));
        } else {  // the dots stand on player 1's rows although player 2 won
          EXPECT_TRUE(s.reads(12, 2, ":.:", colour::kRed));
          EXPECT_TRUE(s.reads(13, 2, ".:.", colour::kRed));
          EXPECT_TRUE(s.reads(14, 2, ":..", colour::kRed));
        }
        break;
      case Step::story_screen:
        EXPECT_TRUE(s.reads(1, 1, "Player 1 Wins!", colour::kRed));
        EXPECT_TRUE(s.reads(2, 1, "Press escape to end and", colour::kRed));
        EXPECT_TRUE(s.reads(3, 1, "any other key to view story!", colour::kRed));
        // Pick the clock so that the object is the turkey, and work out the age it gives.
        set_clock_where([](RandomGenerator r, double t) { return roll(r, t, 10) == 5; });
        {
          RandomGenerator r = test::probe(con).random();
          const double t = static_cast<double>(con.timer_seconds());
          story_roll = roll(r, t, 10);
          story_age = roll(r, t, 50);
        }
        break;
      case Step::end: EXPECT_TRUE(s.reads(1, 1, "Player 2 Wins!", colour::kRed)); break;
      default: break;
    }
    return false;
  };

  int exit_code = -1;
  try {
    run_steps(g, Step::start, before);
  } catch (const ProgramExit& e) {
    exit_code = e.code;
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(port.keys_left(), 0u);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), Step::end);

  // The road of the two matches.
  EXPECT_EQ(count(Step::title), 1);
  EXPECT_EQ(count(Step::arena_menu), 2);
  EXPECT_EQ(count(Step::p1_punch), 10);
  EXPECT_EQ(count(Step::p2_kick), 10);
  EXPECT_EQ(count(Step::finish), 2);
  EXPECT_EQ(count(Step::finish_melt), 1);
  EXPECT_EQ(count(Step::finish_flash), 1);
  EXPECT_EQ(count(Step::finish_dots), 1);
  EXPECT_EQ(count(Step::winner_screen), 2);
  EXPECT_EQ(count(Step::story_screen), 1);
  EXPECT_EQ(story_roll, 5);
  EXPECT_EQ(state.arena, 1.0f);
}

}  // namespace
}  // namespace kazum
