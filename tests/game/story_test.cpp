// The winner screen and the story, seen on the screen: the winner lines, the hero by the winner's
// colour, the object and age by the clock, and where each closing key leads.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/random.h"
#include "console/rounding.h"
#include "game/driver.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/game_rig.h"
#include "support/keys.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using test::kEnter;
using test::kEscape;
using test::kLeft;

using test::ScreenReader;

// How print_integer shows an age: a sign place, the digits and a blank.
std::string age_text(int age) { return " " + std::to_string(age) + " "; }

class StoryTest : public testing::Test, public test::GameRig {
 protected:
  void SetUp() override { con.set_screen_mode(13); }

  // The story draws its object roll (of 10) and its age (of 50), each right after reseeding from
  // timer_seconds(); the clock stands still between the two, since the story never sleeps, so
  // the two draws are tied together and not every pair occurs.
  // This works both draws out with the same generator, from the seed the console holds now, for
  // whole seconds of the day until `wanted(roll, age)` holds, and leaves the clock there.
  void set_clock_for(const std::function<bool(int, int)>& wanted) {
    for (int second = 1; second < 86400; ++second) {
      port.set_seconds_since_midnight(second);
      const double clock = static_cast<double>(con.timer_seconds());
      RandomGenerator r = test::probe(con).random();
      r.reseed(clock);
      const int roll = floor_int(static_cast<double>(r.next_unit()) * 10);
      r.reseed(clock);
      const int age = floor_int(static_cast<double>(r.next_unit()) * 50);
      if (wanted(roll, age)) {
        age_ = age;
        return;
      }
    }
    FAIL() << "no second of the day gives the wanted draws";
  }

  // Runs from `first` until `stop` or the end of the program; the exit code, or -1 if `stop`
  // came first.
  int exit_code_from(Step first, Step stop) {
    try {
      run_steps(g, first, [stop](Step s) { return s == stop; });
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  int age_ = -1;
};

// ---- the winner screen ----

class WinnerScreenTest : public StoryTest, public testing::WithParamInterface<int> {};

TEST_P(WinnerScreenTest, NamesTheWinnerOnAClearedScreen) {
  con.locate(12, 5);
  con.print_line("left over");
  state.winner = static_cast<float>(GetParam());
  port.script(Key::character('x'));

  EXPECT_EQ(run_winner_screen(g), Step::story_screen);

  ScreenReader screen(con);
  EXPECT_TRUE(screen.reads(1, 1, "Player " + std::to_string(GetParam()) + " Wins!", colour::kRed))
      << screen.dump();
  EXPECT_TRUE(screen.reads(2, 1, "Press escape to end and", colour::kRed));
  EXPECT_TRUE(screen.reads(3, 1, "any other key to view story!", colour::kRed));
  EXPECT_EQ(screen.row_utf8(4), "");
  EXPECT_EQ(screen.row_utf8(12), "");
}

INSTANTIATE_TEST_SUITE_P(Winners, WinnerScreenTest, testing::Values(1, 2),
                         [](const auto& p) { return "winner" + std::to_string(p.param); });

TEST_F(StoryTest, EscapeOnTheWinnerScreenEndsWithoutAStory) {
  state.winner = 1;
  port.script(kEscape);
  EXPECT_EQ(exit_code_from(Step::winner_screen, Step::story_screen), 0);
}

TEST_F(StoryTest, AnyOtherKeyOnTheWinnerScreenShowsTheStory) {
  for (Key key : {Key::character('q'), kEnter, kLeft}) {
    state.winner = 2;
    port.script(key);
    EXPECT_EQ(run_winner_screen(g), Step::story_screen);
  }
  EXPECT_EQ(port.keys_left(), 0u);
}

// ---- the hero by the winner's colour ----

struct HeroCase {
  const char* name;
  int winner;
  float p1_color, p2_color;
  int press_row;                  // where "Press escape to end." stands
  std::vector<std::string> rows;  // from row 2, in colour 2
};

void PrintTo(const HeroCase& c, std::ostream* os) { *os << c.name; }

// All told with the object roll 5 ("turkey.") and the age 23.
const HeroCase kHeroCases[] = {
    {"color0_shadow_boxer",
     1,
     0,
     246,
     8,
     {"  Shadow Boxer known for being completely", "invisible! Wow! After winning KAZUM! 2.0",
      "he left for Boochland and raised his own", "farm which he wanted for so long...",
      "At age  23  Boxer died when hit by a", "turkey."}},
    {"color1_pezz_rio",
     2,
     0,
     1,
     7,
     {"  Pezz Rio was known for his text color", "fighting. He is brave enough to be in an old",
      "color from 1-50!.", "Rio moved to Switzerland where he started a family.",
      "He died at  23  when he was hit by a turkey."}},
    {"color100_pezz_rio",
     1,
     100,
     0,
     7,
     {"  Pezz Rio was known for his text color", "fighting. He is brave enough to be in an old",
      "color from 1-50!.", "Rio moved to Switzerland where he started a family.",
      "He died at  23  when he was hit by a turkey."}},
    {"color101_ug_lee",
     2,
     100,
     101,
     8,
     {"  Ug Lee, which was his real name was a tough",
      "yet wimpy fighter. Interested in pretty colors", "he always where's color 246.",
      "  Lee moved to New York where he owned a deli",
      "and sold the most oiliest pizza in the big apple.",
      "He died at age  23  when hit by a turkey."}},
    {"color246_ug_lee",
     1,
     246,
     0,
     8,
     {"  Ug Lee, which was his real name was a tough",
      "yet wimpy fighter. Interested in pretty colors", "he always where's color 246.",
      "  Lee moved to New York where he owned a deli",
      "and sold the most oiliest pizza in the big apple.",
      "He died at age  23  when hit by a turkey."}},
};

class StoryHeroTest : public StoryTest, public testing::WithParamInterface<HeroCase> {};

TEST_P(StoryHeroTest, TellsTheHeroOfTheWinnersColour) {
  const HeroCase& c = GetParam();
  state.winner = static_cast<float>(c.winner);
  state.p1_color = c.p1_color;
  state.p2_color = c.p2_color;
  set_clock_for([](int roll, int age) { return roll == 5 && age == 23; });
  port.script(Key::character('x'));

  EXPECT_EQ(run_story_screen(g), Step::new_match);

  ScreenReader screen(con);
  ASSERT_EQ(screen.rows(), 30);  // display mode 12
  EXPECT_TRUE(screen.reads(1, 1, "Story:", colour::kLightBlue)) << screen.dump();
  int row = 2;
  for (const std::string& line : c.rows) {
    EXPECT_TRUE(screen.reads(row, 1, line, colour::kGreen)) << screen.dump();
    EXPECT_EQ(screen.row_utf8(row).size(), line.size()) << "row " << row;
    ++row;
  }
  EXPECT_EQ(row, c.press_row);
  EXPECT_TRUE(screen.reads(c.press_row, 1, "Press escape to end.", colour::kGreen))
      << screen.dump();
  EXPECT_EQ(screen.row_utf8(c.press_row + 1), "");
}

INSTANTIATE_TEST_SUITE_P(Colours, StoryHeroTest, testing::ValuesIn(kHeroCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the object and the age by the clock ----

struct ObjectCase {
  int roll;
  const char* object;
};

void PrintTo(const ObjectCase& c, std::ostream* os) { *os << "roll " << c.roll; }

class StoryObjectTest : public StoryTest, public testing::WithParamInterface<ObjectCase> {};

// Pezz Rio's death line holds the object on its own row 6.
TEST_P(StoryObjectTest, EndsTheDeathLineWithTheObjectOfTheRoll) {
  state.winner = 1;
  state.p1_color = 50;
  const int roll = GetParam().roll;
  set_clock_for([roll](int r, int) { return r == roll; });
  port.script(Key::character('x'));
  EXPECT_EQ(run_story_screen(g), Step::new_match);

  ScreenReader screen(con);
  const std::string line =
      "He died at " + age_text(age_) + " when he was hit by a " + GetParam().object;
  EXPECT_TRUE(screen.reads(6, 1, line, colour::kGreen)) << screen.dump();
  EXPECT_EQ(screen.row_utf8(6).size(), line.size());
}

INSTANTIATE_TEST_SUITE_P(Rolls, StoryObjectTest,
                         testing::Values(ObjectCase{0, "train."}, ObjectCase{1, "salami."},
                                         ObjectCase{4, "salami."}, ObjectCase{5, "turkey."},
                                         ObjectCase{6, "piece of doodoo."},
                                         ObjectCase{9, "piece of doodoo."}),
                         [](const auto& p) { return "roll" + std::to_string(p.param.roll); });

class StoryAgeTest : public StoryTest, public testing::WithParamInterface<int> {};

TEST_P(StoryAgeTest, WritesTheAgeWithABlankOnEitherSide) {
  state.winner = 2;
  state.p2_color = 7;
  const int wanted = GetParam();
  set_clock_for([wanted](int, int age) { return age == wanted; });
  port.script(Key::character('x'));
  EXPECT_EQ(run_story_screen(g), Step::new_match);

  ScreenReader screen(con);
  // "He died at " + " 0 " (or " 49 ") + " when he was hit by a ": two blanks each side; the
  // object that follows is the roll's.
  EXPECT_TRUE(screen.reads(6, 1, "He died at " + age_text(wanted) + " when he was hit by a ",
                           colour::kGreen))
      << screen.dump();
}

INSTANTIATE_TEST_SUITE_P(Ages, StoryAgeTest, testing::Values(0, 23, 49),
                         [](const auto& p) { return "age" + std::to_string(p.param); });

// ---- the story's closing key ----

TEST_F(StoryTest, EscapeOnTheStoryEndsTheProgram) {
  state.winner = 1;
  port.script(kEscape);
  EXPECT_EQ(exit_code_from(Step::story_screen, Step::new_match), 0);
}

TEST_F(StoryTest, AnyOtherKeyStartsANewMatchWithBothColoursKept) {
  state.winner = 1;
  state.p1_color = 100;
  state.p2_color = 7;
  state.p1_health = 0;
  state.p1_col = 17;
  // An arrow key counts as any other key; then Enter on both pickers.
  port.script({kLeft, kEnter, kEnter});

  EXPECT_EQ(run_steps(g, Step::story_screen, [](Step s) { return s == Step::arena_menu; }),
            Step::arena_menu);
  EXPECT_EQ(port.keys_left(), 0u);

  ScreenReader screen(con);
  ASSERT_EQ(screen.rows(), 25);  // back in display mode 13
  EXPECT_TRUE(screen.reads(5, 1, "Player 1 Color: ", colour::kRed)) << screen.dump();
  EXPECT_TRUE(screen.reads(7, 8, " 100 ", 100)) << screen.dump();
  EXPECT_TRUE(screen.reads(7, 25, " 7 ", 7)) << screen.dump();
  EXPECT_EQ(state.p1_health, 100);
  EXPECT_EQ(state.p1_col, 2);
  EXPECT_EQ(state.winner, 0);
}

}  // namespace
}  // namespace kazum
