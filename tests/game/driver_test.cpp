/*
 * Calls single game steps by hand and checks what they leave in the shared state and which step
 * they return as the next one. The sprite table is tested alone, through a restore followed by
 * reads, and the busy delay through the sleeps and keys recorded by the headless port. The last
 * driver test hands control to run_steps instead, feeds it an endless key source and stops it
 * through the predicate that is asked about the coming step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "console/console.h"
#include "game/delay.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/sprites.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/game_rig.h"
#include "support/memory.h"
#include "support/screen_reader.h"
#include "support/step_name.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so state, console and port changes do not carry
// over.
struct DriverTest : testing::Test, test::GameRig {};

TEST_F(DriverTest, StartSwitchesToMode13WithBothColoursZero) {
  state.p1_color = 17;
  state.p2_color = 200;
  EXPECT_EQ(run_start(g), Step::title);
  EXPECT_EQ(test::probe(con).mode(), DisplayMode::kMode13);
  EXPECT_EQ(state.p1_color, 0.0f);
  EXPECT_EQ(state.p2_color, 0.0f);
  test::ScreenReader screen(con);
  EXPECT_EQ(screen.rows(), 25);
  EXPECT_EQ(screen.columns(), 40);
}

// The reset fields start away from their expected values, so a field the step forgot would show.
// The colours and p1_head must survive.
TEST_F(DriverTest, NewMatchResetsTheMatchAndKeepsTheColours) {
  state.finish_side = 2;
  state.finish_kind = 1;
  state.story_hero = 3;
  state.winner = 1;
  state.arena = 6;
  state.p1_health = 0;
  state.p2_health = 40;
  state.p1_row = 1;
  state.p1_col = 17;
  state.p2_row = 1;
  state.p2_col = 30;
  state.p1_color = 12;
  state.p2_color = 246;
  state.p1_head = "x";
  EXPECT_EQ(run_new_match(g), Step::pick_p1_color);
  EXPECT_EQ(state.finish_side, 0.0f);
  EXPECT_EQ(state.finish_kind, 0.0f);
  EXPECT_EQ(state.story_hero, 0.0f);
  EXPECT_EQ(state.winner, 0.0f);
  EXPECT_EQ(state.arena, 0.0f);
  EXPECT_EQ(state.p1_health, 100.0f);
  EXPECT_EQ(state.p2_health, 100.0f);
  EXPECT_EQ(state.p1_row, 12.0f);
  EXPECT_EQ(state.p1_col, 2.0f);
  EXPECT_EQ(state.p2_row, 12.0f);
  EXPECT_EQ(state.p2_col, 20.0f);
  EXPECT_EQ(state.p1_color, 12.0f);
  EXPECT_EQ(state.p2_color, 246.0f);
  EXPECT_EQ(state.p1_head, "x");
}

TEST_F(DriverTest, LoadSpritesPutsTheNeutralPoseOverLeftOverKeys) {
  // The explicit length is needed: built from the literal alone, the string would end at its
  // leading NUL and be empty.
  state.p1_head = std::string("\0M", 2);  // a key left by the finishing moves
  state.body_line = "\x1B";               // and by the story
  state.legs_line = "\xDA\xC1\xC4";
  EXPECT_EQ(run_load_sprites(g), Step::fight_round);
  EXPECT_EQ(state.p1_head, "  ");
  EXPECT_EQ(state.body_line, "\xDA\xC5\xBF");
  EXPECT_EQ(state.legs_line, "\xDA\xC1\xBF");
  EXPECT_EQ(state.p2_head, "  ");
}

TEST(SpriteTableTest, ReadsRecordsInOrderFromTheRestoredOne) {
  SpriteTable table;
  table.restore_data(67);
  EXPECT_EQ(table.read_data_string(), "  ");
  EXPECT_EQ(table.read_data_string(), "\xDA\xC5\xBF");  // ┌┼┐
  EXPECT_EQ(table.read_data_string(), "\xDA\xC1\xBF");  // ┌┴┐
  EXPECT_EQ(table.read_data_string(), "  ");
  EXPECT_EQ(table.read_data_string(), "\xC4\xC1\xBF");  // 71 ─┴┐ follows 70

  table.restore_data(72);
  EXPECT_EQ(table.read_data_string(), "\xDA\xC1\xC4");  // ┌┴─
}

// Record 65 is the first in the table, so 0 and -5 must both land there.
TEST(SpriteTableTest, RestorePlacesTheCursorOnTheFirstRecordAtLeastTheNumber) {
  struct Case {
    std::int16_t record;
    const char* text;
  };
  const Case cases[] = {
      {65, "\xDA\xC5\xC4"},  // ┌┼─
      {66, "\xC4\xC5\xBF"},  // ─┼┐
      {71, "\xC4\xC1\xBF"},  // ─┴┐
      {0, "\xDA\xC5\xC4"},   // below the table: its first record
      {-5, "\xDA\xC5\xC4"},
  };
  SpriteTable table;
  for (const Case& c : cases) {
    table.read_data_string();  // the cursor was somewhere else before each restore
    table.restore_data(c.record);
    EXPECT_EQ(table.read_data_string(), c.text) << "record " << c.record;
  }
}

// One count is worth 50 microseconds and a fraction is dropped: 2.9 counts as 2 and sleeps 100us,
// not 145us.
TEST_F(DriverTest, BusyDelaySleepsInProportionToTheCount) {
  struct Case {
    float count;
    Nanos sleep;
  };
  const Case cases[] = {{1000, 50ms}, {5000, 250ms}, {10000, 500ms}, {1, 50us}, {2.9f, 100us}};
  for (const Case& c : cases) {
    port.sleeps.clear();
    busy_delay(con, c.count);
    // Stops the test here if nothing was recorded, because the next line indexes the first sleep.
    ASSERT_EQ(port.sleeps.size(), 1u) << "count " << c.count;
    EXPECT_EQ(port.sleeps[0], c.sleep) << "count " << c.count;
  }
}

// One key waits in the port's script and one in the console's queue; both must still be there
// after the delay.
TEST_F(DriverTest, BusyDelayReadsNoKeys) {
  port.script(Key::character('a'));
  con.keys().push(Key::character('b'));
  busy_delay(con, 10000);
  EXPECT_EQ(con.keys().size(), 1u);
  EXPECT_EQ(port.keys_left(), 1u);
}

// Player 1 never confirms: pick_p1_color and new_match alternate for a million steps, every
// one a full redraw of the picker. The driver must run them as a loop, keeping nothing.
TEST_F(DriverTest, AMillionStepsRunInConstantMemory) {
  const Key keys[] = {Key::extended(scan::kRight), Key::character('x'), Key::extended(scan::kLeft),
                      Key::character(27), Key::extended(scan::kRight)};
  std::size_t next_key = 0;
  // The index wraps round the five keys, so the source does not run dry.
  port.key_source = [&]() -> std::optional<Key> { return keys[next_key++ % std::size(keys)]; };
  run_start(g);

  constexpr long kSteps = 1'000'000;
  long steps = 0;
  std::int64_t resident_early = 0;
  // The predicate first sees new_match, so odd calls are new_match and even ones pick_p1_color. It
  // returns true on call 1000001, an odd one, hence the stop at new_match after 500000 picks.
  const Step stopped = run_steps(g, Step::new_match, [&](Step step) {
    EXPECT_TRUE(step == Step::new_match || step == Step::pick_p1_color) << test::step_name(step);
    // The baseline is taken after 1000 steps so that start-up allocations are not counted as
    // growth.
    if (++steps == 1000) resident_early = test::memory_in_use();
    return steps > kSteps;
  });
  const std::int64_t resident_late = test::memory_in_use();

  EXPECT_EQ(stopped, Step::new_match);
  ASSERT_GT(resident_early, 0);
  // The limit is about a quarter of a byte per remaining step, so keeping even one byte per step
  // would fail.
  EXPECT_LT(resident_late - resident_early, 256 * 1024);
  // Half a million keys, one step right net per five: 100000 steps round the ring of 247.
  EXPECT_EQ(state.p1_color, 212.0f);
}

}  // namespace
}  // namespace kazum
