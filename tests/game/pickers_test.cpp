/*
 * Drives the two colour pickers with scripted keys and checks the colour kept in the game state
 * against the cells left on the console. The fixture first runs the start and new-match steps, so
 * each test begins where player 1 picks. Tests then either call one picker step and look at the
 * step it returns, or let a run of steps go on until a given one is reached. Keys must be scripted
 * before a step runs, and player 1's picker has to run before player 2's, which draws beside it on
 * the same screen.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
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

using test::kEnter;
using test::kLeft;
using test::kRight;

using test::ScreenReader;

const char* const kBracket = "      \xAE   \xAF";  // « in the 7th cell, » in the 11th

struct PickersTest : testing::Test, test::GameRig {
  void SetUp() override {
    run_start(g);
    run_new_match(g);
  }

  // The number field as print_number leaves it: a blank, the digits, a blank, all in the colour
  // the number names (colour 0 shows nothing at all).
  testing::AssertionResult shows_number(int row, int col, int value) const {
    // Text in colour 0 cannot be read back, so 0 is checked as three black cells, the width of " 0
    // "; any other value is read as text in its own colour.
    ScreenReader screen(con);
    const std::string text = " " + std::to_string(value) + " ";
    if (value != 0) return screen.reads(row, col, text, value);
    for (int c = col; c < col + 3; ++c)
      if (!screen.cell_black(row, c))
        return testing::AssertionFailure() << "cell " << c << " not black";
    return testing::AssertionSuccess();
  }

  void expect_p1_picker(int color) const {
    ScreenReader screen(con);
    EXPECT_TRUE(screen.reads(test::landmarks::picker_heading)) << screen.dump();
    EXPECT_TRUE(screen.reads(5, 1, "Player 1 Color: ", colour::kRed)) << screen.dump();
    EXPECT_TRUE(screen.reads(6, 1, kBracket, colour::kLightGrey)) << screen.dump();
    EXPECT_TRUE(shows_number(7, 8, color)) << screen.dump();
  }

  void expect_p2_picker(int color) const {
    ScreenReader screen(con);
    EXPECT_TRUE(screen.reads(5, 18, "Player 2 Color: ", colour::kRed)) << screen.dump();
    EXPECT_TRUE(screen.reads(6, 18, kBracket, colour::kLightGrey)) << screen.dump();
    EXPECT_TRUE(shows_number(7, 25, color)) << screen.dump();
  }

  // Steps from `first` until `stop` comes up, without running `stop`: its keys are not needed in
  // the script.
  Step run_until(Step first, Step stop) {
    return run_steps(g, first, [stop](Step s) { return s == stop; });
  }
};

// The line left on row 20 shows that the picker clears the screen before it draws. Row 7 reads as
// empty although the number is there, because 0 is drawn in colour 0.
TEST_F(PickersTest, Player1StartsAtZeroDrawnInColourZero) {
  con.locate(20, 3);
  con.print_line("title left-over");
  port.script(kEnter);
  EXPECT_EQ(run_pick_p1_color(g), Step::pick_p2_color);
  expect_p1_picker(0);
  ScreenReader screen(con);
  EXPECT_TRUE(screen.cell_black(6, 9));  // the bracket's middle cell stays empty
  for (int row : {1, 2, 4, 7, 8, 20})
    EXPECT_EQ(screen.row_utf8(row), "") << "row " << row << "\n" << screen.dump();
  EXPECT_EQ(state.p1_color, 0.0f);
}

// The colour goes 0, 1, 2, 1, 2. Each arrow leads back through the new-match step, so this also
// shows that the colour survives that step.
TEST_F(PickersTest, Player1RedrawsAfterEveryKeyUntilEnter) {
  port.script({kRight, kRight, kLeft, kRight, kEnter});
  EXPECT_EQ(run_until(Step::pick_p1_color, Step::pick_p2_color), Step::pick_p2_color);
  EXPECT_EQ(state.p1_color, 2.0f);
  expect_p1_picker(2);
  EXPECT_EQ(port.keys_left(), 0u);
}

struct StepCase {
  const char* name;
  float from;
  Key key;
  float to;
};

// Runs each case below against both pickers, which share the same key rules but return to
// different steps.
struct PickerStepTest : PickersTest, testing::WithParamInterface<StepCase> {};

TEST_P(PickerStepTest, Player1StepsRoundTheRing) {
  const StepCase& c = GetParam();
  state.p1_color = c.from;
  port.script({c.key, kEnter});
  const bool enter = c.key == kEnter;
  EXPECT_EQ(run_pick_p1_color(g), enter ? Step::pick_p2_color : Step::new_match);
  EXPECT_EQ(state.p1_color, c.to);
  // A picker draws before it reads its key, so the changed colour shows only after a second call,
  // which the spare Enter then ends.
  if (!enter) {
    EXPECT_EQ(run_pick_p1_color(g), Step::pick_p2_color);
    EXPECT_EQ(state.p1_color, c.to);
  }
  expect_p1_picker(static_cast<int>(c.to));
}

TEST_P(PickerStepTest, Player2StepsRoundTheRing) {
  const StepCase& c = GetParam();
  state.p2_color = c.from;
  // The first Enter is for player 1's picker, which must draw the screen first. Any key but Enter
  // then repeats player 2's own step, not the new match as for player 1.
  port.script({kEnter, c.key, kEnter});
  run_pick_p1_color(g);
  const bool enter = c.key == kEnter;
  EXPECT_EQ(run_pick_p2_color(g), enter ? Step::arena_menu : Step::pick_p2_color);
  EXPECT_EQ(state.p2_color, c.to);
  if (!enter) {
    EXPECT_EQ(run_pick_p2_color(g), Step::arena_menu);
    EXPECT_EQ(state.p2_color, c.to);
  }
  expect_p2_picker(static_cast<int>(c.to));
}

// The ring has 247 colours, 0 to 246. Plain 'M' and 'K' have the character codes 77 and 75, the
// same numbers as the right and left arrows' scan codes, so they catch a picker that ignores
// whether a key is extended.
INSTANTIATE_TEST_SUITE_P(
    Keys, PickerStepTest,
    testing::Values(StepCase{"RightAt246WrapsTo0", 246, kRight, 0},
                    StepCase{"LeftAt0WrapsTo246", 0, kLeft, 246},
                    StepCase{"RightAt245", 245, kRight, 246}, StepCase{"LeftAt1", 1, kLeft, 0},
                    StepCase{"RightAt0", 0, kRight, 1},
                    StepCase{"EnterKeepsTheColour", 77, kEnter, 77},
                    StepCase{"PlainMIsNoArrow", 50, Key::character('M'), 50},
                    StepCase{"PlainKIsNoArrow", 50, Key::character('K'), 50},
                    StepCase{"EscapeOnlyRedraws", 50, Key::character(27), 50},
                    StepCase{"UpArrowOnlyRedraws", 50, Key::extended(scan::kUp), 50},
                    StepCase{"F1OnlyRedraws", 50, Key::extended(scan::kF1), 50}),
    [](const testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

// Player 2 goes 100, 101, 102, 101, 102, and none of those redraws may touch player 1's half or
// the heading.
TEST_F(PickersTest, Player1StaysOnScreenWhilePlayer2Picks) {
  state.p1_color = 5;
  state.p2_color = 100;
  port.script({kEnter, kRight, kRight, kLeft, kRight, kEnter});
  EXPECT_EQ(run_until(Step::pick_p1_color, Step::arena_menu), Step::arena_menu);
  EXPECT_EQ(state.p1_color, 5.0f);
  EXPECT_EQ(state.p2_color, 102.0f);
  expect_p1_picker(5);
  expect_p2_picker(102);
  ScreenReader screen(con);
  EXPECT_TRUE(screen.cell_black(6, 26));
  EXPECT_EQ(screen.row_utf8(3), std::string(14, ' ') + "KAZUM!--2.0");
}

TEST_F(PickersTest, Player2NumberIsNotBlankedBeforeItIsRewritten) {
  state.p2_color = 246;
  port.script({kEnter, kRight, kEnter});
  run_until(Step::pick_p1_color, Step::arena_menu);
  EXPECT_EQ(state.p2_color, 0.0f);
  ScreenReader screen(con);
  // " 0 " in colour 0 covers columns 25..27; the last digit of the old " 246 " stays beside it.
  EXPECT_TRUE(shows_number(7, 25, 0)) << screen.dump();
  // " 246 " filled columns 25 to 29, with its 6 in column 28, one past the end of " 0 ".
  EXPECT_EQ(screen.cell(7, 28).code, '6') << screen.dump();
  EXPECT_EQ(screen.cell(7, 28).color, 246);
  EXPECT_TRUE(screen.cell_black(7, 29));
}

// Colours 100 and 246 need the 256 colours of mode 13; mode 12 has 16. Player 1's picker makes the
// switch, and player 2's relies on it.
TEST_F(PickersTest, AfterTheStoryPlayer1SwitchesBackToMode13) {
  con.set_screen_mode(12);
  con.locate(1, 1);
  con.print_line("Story:");
  state.p1_color = 100;
  state.p2_color = 246;
  port.script({kEnter, kEnter});
  EXPECT_EQ(run_pick_p1_color(g), Step::pick_p2_color);
  EXPECT_EQ(test::probe(con).mode(), DisplayMode::kMode13);
  expect_p1_picker(100);
  EXPECT_EQ(ScreenReader(con).row_utf8(1), "");
  EXPECT_EQ(run_pick_p2_color(g), Step::arena_menu);
  expect_p2_picker(246);
}

}  // namespace
}  // namespace kazum
