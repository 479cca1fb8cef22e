/*
 * Runs the title step on a headless console and checks what it draws, how long it pauses and when
 * it takes its key. The fixture runs the start step first; keys and hooks are then set before
 * run_title, because that one call plays the whole reveal and returns only once it has a key. A
 * hook on the port's sleeps is the way to see the screen in mid-reveal, one look for each pause.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/game_rig.h"
#include "support/landmarks.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;
using test::ScreenReader;

struct TitleTest : testing::Test, test::GameRig {
  void SetUp() override { run_start(g); }
};

const char* const kFrames[] = {"K",       "KA",       "KAZ",       "KAZU",      "KAZUM",
                               "KAZUM 2", "KAZUM 2.", "KAZUM 2.0", "KAZUM 2.0!"};

TEST_F(TitleTest, LeavesTheNameAndVsOnABlackScreen) {
  // Text far from the title's rows, so the black-cell scan below fails at row 20 if the title does
  // not clear the screen first.
  con.locate(20, 1);
  con.print_line("left over");
  port.script(Key::character(' '));
  EXPECT_EQ(run_title(g), Step::new_match);

  ScreenReader screen(con);
  EXPECT_TRUE(screen.reads(test::landmarks::title)) << screen.dump();
  EXPECT_TRUE(screen.reads(11, 17, " vs. ", colour::kYellow)) << screen.dump();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 40; ++col) {
      const bool name = row == 10 && col >= 15 && col <= 24;
      const bool vs = row == 11 && col >= 17 && col <= 21;
      if (!name && !vs) {
        EXPECT_TRUE(screen.cell_black(row, col)) << row << "," << col;
      }
    }
  }
}

TEST_F(TitleTest, RevealsTheFramesOneByOneWithTheirPauses) {
  std::vector<std::string> row10, row11;
  // Called at each sleep, so entry k holds what was on screen during pause k, after frame k was
  // printed.
  port.on_sleep = [&](Nanos) {
    ScreenReader screen(con);
    row10.push_back(screen.row_utf8(10));
    row11.push_back(screen.row_utf8(11));
  };
  port.script(Key::character('a'));
  run_title(g);

  const std::vector<Nanos> expected_sleeps = {250ms, 250ms, 250ms, 250ms, 250ms, 250ms,
                                              250ms, 250ms, 500ms, 500ms, 500ms};
  EXPECT_EQ(port.sleeps, expected_sleeps);
  // Stops the test here on a wrong count, since the checks below index up to 10.
  ASSERT_EQ(row10.size(), 11u);
  const std::string indent(14, ' ');
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(row10[k], indent + kFrames[k]) << "sleep " << k;
    EXPECT_EQ(row11[k], "") << "sleep " << k;
  }
  EXPECT_EQ(row10[9], indent + "KAZUM 2.0!");
  EXPECT_EQ(row11[9], "");  // the second pause after the name comes before " vs. "
  EXPECT_EQ(row10[10], indent + "KAZUM 2.0!");
  // " vs. " starts at column 17 with a blank, so the v stands in column 18 behind 17 spaces; the
  // row text drops the trailing blank.
  EXPECT_EQ(row11[10], std::string(17, ' ') + "vs.");
}

TEST_F(TitleTest, EveryFrameIsInTheTitleColour) {
  std::size_t k = 0;
  port.on_sleep = [&](Nanos) {
    // Sleeps 9 and 10 come after the last of the nine frames, so they must not index kFrames.
    if (k < 9) {
      EXPECT_TRUE(ScreenReader(con).reads(10, 15, kFrames[k], colour::kLightGreen))
          << "frame " << k + 1;
    }
    ++k;
  };
  port.script(Key::character('a'));
  run_title(g);
  EXPECT_EQ(k, 11u);
}

struct AnyKeyCase {
  const char* name;
  Key key;
};

struct TitleKeyTest : TitleTest, testing::WithParamInterface<AnyKeyCase> {};

TEST_P(TitleKeyTest, OneKeyOfAnyKindGoesOnToTheFirstMatch) {
  port.script(GetParam().key);
  EXPECT_EQ(run_title(g), Step::new_match);
  // The scripted key was taken and left nothing in the console's queue, so arrows and F1 count as
  // one key too.
  EXPECT_EQ(port.keys_left(), 0u);
  EXPECT_TRUE(con.keys().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, TitleKeyTest,
                         testing::Values(AnyKeyCase{"Letter", Key::character('q')},
                                         AnyKeyCase{"Space", Key::character(' ')},
                                         AnyKeyCase{"Enter", Key::character(13)},
                                         AnyKeyCase{"Escape", Key::character(27)},
                                         AnyKeyCase{"RightArrow", Key::extended(scan::kRight)},
                                         AnyKeyCase{"LeftArrow", Key::extended(scan::kLeft)},
                                         AnyKeyCase{"F1", Key::extended(scan::kF1)}),
                         [](const testing::TestParamInfo<AnyKeyCase>& p) {
                           // Becomes part of the test's name, so each must be unique and hold only
                           // letters, digits or underscores.
                           return std::string(p.param.name);
                         });

TEST_F(TitleTest, AKeyPressedDuringTheRevealIsServedByTheClosingWait) {
  std::size_t sleeps = 0;
  port.on_sleep = [&](Nanos) {
    // Pushed in the third pause; the queue must then hold exactly one key through sleeps 2 to 10.
    if (sleeps == 2) con.keys().push(Key::character('z'));
    if (sleeps >= 2) {
      EXPECT_EQ(con.keys().size(), 1u) << "read before the last pause, sleep " << sleeps;
    }
    ++sleeps;
  };
  // No scripted key: the one pressed during the reveal must be the one that ends the title.
  EXPECT_EQ(run_title(g), Step::new_match);
  EXPECT_EQ(sleeps, 11u);
  EXPECT_TRUE(con.keys().empty());
}

TEST_F(TitleTest, WaitsForTheKeyOnlyAfterTheLastPause) {
  // With no key to serve, the closing wait throws; eleven sleeps already recorded show that the
  // wait comes after them.
  EXPECT_THROW(run_title(g), ScriptExhausted);
  EXPECT_EQ(port.sleeps.size(), 11u);
  EXPECT_TRUE(ScreenReader(con).reads(11, 17, " vs. ", colour::kYellow));
}

}  // namespace
}  // namespace kazum
