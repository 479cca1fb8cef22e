// The computer opponent: what it reads from the screen, and whole matches against it with no
// window (support/computer_arena.h) for the bounds its levels keep.
#include <gtest/gtest.h>

#include <chrono>

#include "console/console.h"
#include "game/driver.h"
#include "platform/headless/headless_port.h"
#include "platform/input/computer_player.h"
#include "support/computer_arena.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using platform::read_fight;

// The real game up to the fight, then a few moves: the places it reads are the cells a player
// sees.
TEST(ComputerSight, ReadsTheFightersAndBarsFromTheCells) {
  HeadlessPort port;
  Console con(port);
  port.script(Key::character('\r'));  // the title
  for (int i = 0; i < 3; ++i) port.script(Key::extended(scan::kRight));
  port.script(Key::character('\r'));
  for (int i = 0; i < 50; ++i) port.script(Key::extended(scan::kRight));
  port.script(Key::character('\r'));
  port.script_text("2\r");
  port.script_text("xx");
  port.script(Key::extended(scan::kLeft));
  try {
    run_game(con);
  } catch (const ScriptExhausted&) {
  }
  test::ScreenReader screen(con);
  ASSERT_TRUE(screen.reads_utf8(13, 4, "┌┼┐", 3)) << screen.dump();
  ASSERT_TRUE(screen.reads_utf8(13, 19, "┌┼┐", 50)) << screen.dump();
  const auto seen = read_fight(screen.frame());
  ASSERT_TRUE(seen.has_value()) << screen.dump();
  EXPECT_EQ(seen->p1_col, 4);
  EXPECT_EQ(seen->p2_col, 19);
  EXPECT_EQ(seen->p1_bar, 10);
  EXPECT_EQ(seen->p2_bar, 10);
  EXPECT_FALSE(seen->p1_striking);
  EXPECT_FALSE(seen->p2_striking);
}

TEST(ComputerSight, ColoursThatCannotBeSeenOnBlack) {
  for (int c : {0, 1, 16, 18, 32, 104, 176, 239, 246, 248})
    EXPECT_FALSE(platform::colour_visible(c)) << c;
  for (int c : {2, 3, 7, 14, 15, 31, 40, 44, 50}) EXPECT_TRUE(platform::colour_visible(c)) << c;
}

TEST(ComputerSight, LevelWords) {
  EXPECT_EQ(platform::parse_computer_level("off"), 0);
  EXPECT_EQ(platform::parse_computer_level("1"), 1);
  EXPECT_EQ(platform::parse_computer_level("3"), 3);
  for (const char* bad : {"", "0", "4", "on", "2x", "-1"})
    EXPECT_FALSE(platform::parse_computer_level(bad).has_value()) << bad;
}

// A person who takes colour 0 at once fights unseen: the computer feels for it, walking until a
// step is refused, and still ends every match (the person, who cannot see its own fighter
// either, only walks).
TEST(ComputerMatchesUnseen, FightsAFighterDrawnInBlack) {
  test::ArenaConfig config;
  config.computer_level = 2;
  config.matches = 5;
  config.p1_black = true;
  const test::ArenaResult r = test::play_arena(config);
  ASSERT_FALSE(r.stuck) << "stuck on " << r.stuck_on << " after " << r.matches << " matches";
  EXPECT_EQ(r.matches, 5);
  EXPECT_LE(r.longest_match, std::chrono::minutes(3));
}

// The level figures (tools/computer_figures.sh prints them): 500 matches in all, each one
// reaching the winner screen within 3 minutes of game time, no screen left waiting.
struct Pairing {
  const char* name;
  int p1_computer;  // 0: the scripted person
  int level;
  int matches;
  double p1_wins_at_least;
  double p1_wins_at_most;
};

class ComputerMatches : public testing::TestWithParam<Pairing> {};

TEST_P(ComputerMatches, KeepTheLevelsBounds) {
  const Pairing& p = GetParam();
  test::ArenaConfig config;
  config.p1_computer = p.p1_computer;
  config.computer_level = p.level;
  config.matches = p.matches;
  config.seed = 77 + static_cast<std::uint64_t>(p.level * 10 + p.p1_computer);
  const test::ArenaResult r = test::play_arena(config);
  ASSERT_FALSE(r.stuck) << "stuck on " << r.stuck_on << " after " << r.matches << " matches";
  ASSERT_EQ(r.matches, p.matches);
  EXPECT_LE(r.longest_match, std::chrono::minutes(3));
  EXPECT_EQ(r.p2_colour_bad, 0);
  EXPECT_EQ(r.p2_presses_too_fast, 0);
  EXPECT_EQ(r.p2_pressed_p1_keys, 0);
  const double p1_share = static_cast<double>(r.p1_wins) / r.matches;
  EXPECT_GE(p1_share, p.p1_wins_at_least) << r.p1_wins << " of " << r.matches;
  EXPECT_LE(p1_share, p.p1_wins_at_most) << r.p1_wins << " of " << r.matches;
}

INSTANTIATE_TEST_SUITE_P(Levels, ComputerMatches,
                         testing::Values(Pairing{"PersonAgainstLevel1", 0, 1, 100, 0.80, 1.0},
                                         Pairing{"PersonAgainstLevel2", 0, 2, 100, 0.0, 1.0},
                                         Pairing{"PersonAgainstLevel3", 0, 3, 100, 0.0, 0.30},
                                         Pairing{"Level1AgainstLevel3", 1, 3, 100, 0.0, 0.20},
                                         Pairing{"Level2AgainstLevel2", 2, 2, 100, 0.0, 1.0}),
                         [](const testing::TestParamInfo<Pairing>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace kazum
