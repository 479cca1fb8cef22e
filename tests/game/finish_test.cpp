// The finishing moves, seen on the screen: the announcement over the last fight screen, the
// effect chosen through the clock, the dots, the melt and the flash.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/random.h"
#include "console/rounding.h"
#include "game/driver.h"
#include "game/fight.h"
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
using test::kEscape;
using test::kLeft;

using test::ScreenReader;

constexpr int kP1Color = 3;
constexpr int kP2Color = 5;
constexpr int kP1Col = 10;
constexpr int kP2Col = 13;  // in reach: the closest the fighters can stand

class FinishTest : public testing::Test, public test::GameRig {
 protected:
  void SetUp() override { con.set_screen_mode(13); }

  // Plays the last hit of a fight: the fighters in reach on arena 1, the loser one hit from the
  // end, and the winner punching. Leaves the screen as the attack leaves it, at `finish`.
  void fight_to_finish(int winner) {
    run_new_match(g);
    state.p1_color = kP1Color;
    state.p2_color = kP2Color;
    state.arena = 1;
    state.p1_col = kP1Col;
    state.p2_col = kP2Col;
    (winner == 1 ? state.p2_health : state.p1_health) = 10;
    port.script(Key::character(winner == 1 ? 'c' : '0'));
    Step next = run_steps(g, Step::load_sprites, [](Step s) { return s == Step::finish; });
    ASSERT_EQ(next, Step::finish);
    ASSERT_EQ(state.winner, static_cast<float>(winner));
    ASSERT_EQ(port.keys_left(), 0u);
  }

  // The effect is rolled from timer_seconds() right after the announcement's key: this finds the
  // first whole second of the day for which the same generator, in the state the console holds
  // now, reseeded with the clock's value, draws `roll` of 3, and sets the clock there.
  void set_clock_for_roll(int roll) {
    for (int second = 1; second < 86400; ++second) {
      port.set_seconds_since_midnight(second);
      RandomGenerator r = test::probe(con).random();
      r.reseed(static_cast<double>(con.timer_seconds()));
      if (floor_int(static_cast<double>(r.next_unit()) * 3) == roll) return;
    }
    FAIL() << "no second of the day rolls " << roll;
  }

  Frame frame() const {
    Frame f;
    con.copy_frame(f);
    return f;
  }
};

// ---- the announcement and the choice of effect ----

struct RollCase {
  int roll;
  Step effect;
};

void PrintTo(const RollCase& c, std::ostream* os) { *os << "roll " << c.roll; }

class FinishRollTest : public FinishTest, public testing::WithParamInterface<RollCase> {};

TEST_P(FinishRollTest, AnnouncesOverTheFightScreenAndPicksTheEffectByTheClock) {
  fight_to_finish(1);
  set_clock_for_roll(GetParam().roll);
  port.script(Key::character('a'));

  EXPECT_EQ(run_finish(g), GetParam().effect);
  EXPECT_EQ(state.finish_kind, static_cast<float>(GetParam().roll));

  ScreenReader screen(con);
  EXPECT_TRUE(screen.reads(test::landmarks::finish)) << screen.dump();
  // Nothing was cleared: boxes, scenery, the punch pose and player 2 are still there.
  EXPECT_TRUE(screen.reads_utf8(1, 1, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(screen.reads_utf8(1, 18, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(screen.reads_utf8(15, 1, "───────────────────────────────", colour::kDarkBrown));
  EXPECT_TRUE(screen.reads_utf8(13, kP1Col, "┌┼─", kP1Color));
  EXPECT_TRUE(screen.reads_utf8(13, kP2Col, "┌┼┐", kP2Color));
  EXPECT_TRUE(screen.reads_utf8(14, kP2Col, "┌┴┐", kP2Color));
}

INSTANTIATE_TEST_SUITE_P(Rolls, FinishRollTest,
                         testing::Values(RollCase{0, Step::finish_melt},
                                         RollCase{1, Step::finish_dots},
                                         RollCase{2, Step::finish_melt}),
                         [](const auto& p) { return "roll" + std::to_string(p.param.roll); });

// ---- the dots ----

class FinishDotsTest : public FinishTest, public testing::WithParamInterface<int> {};

TEST_P(FinishDotsTest, StandOnPlayerOnesRowsWhoeverWon) {
  fight_to_finish(GetParam());
  set_clock_for_roll(1);
  port.script({Key::character('a'), Key::character('b')});

  EXPECT_EQ(run_steps(g, Step::finish, [](Step s) { return s == Step::winner_screen; }),
            Step::winner_screen);
  EXPECT_EQ(port.keys_left(), 0u);  // one key after the announcement, one after the dots

  ScreenReader screen(con);
  EXPECT_TRUE(screen.reads(12, kP1Col, ":.:", colour::kRed)) << screen.dump();
  EXPECT_TRUE(screen.reads(13, kP1Col, ".:.", colour::kRed));
  EXPECT_TRUE(screen.reads(14, kP1Col, ":..", colour::kRed));
  // Player 2 is left as the last pass drew it (after its own punch when it won).
  EXPECT_TRUE(screen.reads_utf8(13, kP2Col, GetParam() == 2 ? "─┼┐" : "┌┼┐", kP2Color));
  EXPECT_TRUE(screen.reads_utf8(14, kP2Col, "┌┴┐", kP2Color));
}

INSTANTIATE_TEST_SUITE_P(Winners, FinishDotsTest, testing::Values(1, 2),
                         [](const auto& p) { return "winner" + std::to_string(p.param); });

// ---- the melt ----

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr std::uint8_t kRightEdge = 250;

// A picture in which every pixel row has its own colour (30 + y) and the rightmost column a
// colour of its own, so that every move of the picture shows.
std::uint8_t gradient(int x, int y) {
  return x == kWidth - 1 ? kRightEdge : static_cast<std::uint8_t>(30 + y);
}

std::vector<std::uint16_t> whole_screen_block(std::uint8_t (*pixel)(int, int)) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>((kWidth * 8) & 0xFF),
                                  static_cast<std::uint8_t>((kWidth * 8) >> 8),
                                  static_cast<std::uint8_t>(kHeight), 0};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) bytes.push_back(pixel(x, y));
  std::vector<std::uint16_t> words((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | (bytes[i] << (8 * (i % 2))));
  return words;
}

// The melt worked out independently on a copy of the picture: `passes` squares of 49 by 49,
// each drawn as reseed-then-draw from the clock for x (0..270) and again for y (0..149), copied
// one pixel lower.
std::vector<std::uint8_t> melted(std::vector<std::uint8_t> pic, RandomGenerator r, float clock,
                                 int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    r.reseed(static_cast<double>(clock));
    const int x = floor_int(static_cast<double>(r.next_unit()) * 271);
    r.reseed(static_cast<double>(clock));
    const int y = floor_int(static_cast<double>(r.next_unit()) * 150);
    for (int row = 48; row >= 0; --row)
      for (int col = 0; col < 49; ++col)
        pic[static_cast<std::size_t>((y + row + 1) * kWidth + x + col)] =
            pic[static_cast<std::size_t>((y + row) * kWidth + x + col)];
  }
  return pic;
}

TEST_F(FinishTest, MeltMakesExactlyFiveThousandPassesAndSmearsThePictureDown) {
  con.put_block(0, 0, whole_screen_block(gradient), 3);
  const Frame before = frame();
  // The clock stands still through the melt, so every pass reseeds from the same value and the
  // draws differ only through the low bits the previous draw left in the seed.
  port.time_source = [] { return TimeOfDay{13, 7, 42, 0}; };
  run_new_match(g);
  const RandomGenerator random = test::probe(con).random();
  const float clock = con.timer_seconds();

  EXPECT_EQ(run_finish_melt(g), Step::finish_flash);
  const Frame after = frame();

  // One pass more or fewer would leave a different picture.
  const auto expected = melted(before.pixels, random, clock, 5000);
  ASSERT_NE(melted(before.pixels, random, clock, 4999), expected);
  ASSERT_NE(melted(before.pixels, random, clock, 5001), expected);
  EXPECT_TRUE(after.pixels == expected);

  int moved = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t p = after.pixels[static_cast<std::size_t>(y * kWidth + x)];
      if (y == 0 || y == kHeight - 1 || x == kWidth - 1) {
        // Pixel rows 0 and 199 and column 319 are never written.
        ASSERT_EQ(p, gradient(x, y)) << "x " << x << " y " << y;
        continue;
      }
      // Everything else shows a row from at or above itself: the picture only moves down.
      ASSERT_GE(p, 30) << "x " << x << " y " << y;
      ASSERT_LE(p, 30 + y) << "x " << x << " y " << y;
      if (p != gradient(x, y)) ++moved;
    }
  }
  EXPECT_GT(moved, 1000);
}

// ---- the flash ----

struct FlashCell {
  int row, col;
  char code;  // 0: the cell is wholly black
  int color;
};

struct FlashCase {
  const char* name;
  int winner;
  Key key;
  std::vector<FlashCell> cells;  // the cells the flash changes; every other pixel stays
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class FinishFlashTest : public FinishTest, public testing::WithParamInterface<FlashCase> {};

TEST_P(FinishFlashTest, LeavesTheKeyAndTheDots) {
  const FlashCase& c = GetParam();
  fight_to_finish(c.winner);
  set_clock_for_roll(0);
  port.script({c.key, Key::character('z')});
  ASSERT_EQ(run_finish(g), Step::finish_melt);
  ASSERT_EQ(run_finish_melt(g), Step::finish_flash);
  const Frame before = frame();

  EXPECT_EQ(run_finish_flash(g), Step::winner_screen);
  EXPECT_EQ(port.keys_left(), 0u);

  ScreenReader screen(con);
  std::vector<FlashCell> cells = c.cells;
  for (int i = 0; i < 3; ++i) cells.push_back({12, kP1Col + i, ":.:"[i], colour::kRed});
  std::vector<bool> allowed(before.pixels.size(), false);
  for (const FlashCell& cell : cells) {
    if (cell.code == 0) {
      EXPECT_TRUE(screen.cell_black(cell.row, cell.col)) << cell.row << "," << cell.col;
    } else {
      EXPECT_TRUE(screen.reads(cell.row, cell.col, std::string(1, cell.code), cell.color))
          << screen.dump();
    }
    for (int y = 8 * (cell.row - 1); y < 8 * cell.row; ++y)
      for (int x = 8 * (cell.col - 1); x < 8 * cell.col; ++x)
        allowed[static_cast<std::size_t>(y * kWidth + x)] = true;
  }
  const Frame after = frame();
  int stray = 0;
  for (std::size_t i = 0; i < after.pixels.size(); ++i)
    if (!allowed[i] && after.pixels[i] != before.pixels[i]) ++stray;
  EXPECT_EQ(stray, 0) << "pixels changed outside the expected cells";
  if (c.winner == 1) {
    // The cursor never visits row 9 for winner 1.
    EXPECT_FALSE(screen.reads(9, 1, "a", colour::kRed));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FinishFlashTest,
    testing::Values(
        // The colour-40 prints of passes 2 to 10 land on row 13, column 1; the colour-14 ones
        // at player 1's place, under the closing dots.
        FlashCase{"letter_winner1", 1, Key::character('a'), {{13, 1, 'a', colour::kRed}}},
        // Winner 2: the first colour-40 print lands where the announcement left the cursor.
        FlashCase{"letter_winner2",
                  2,
                  Key::character('a'),
                  {{9, 1, 'a', colour::kRed}, {13, 1, 'a', colour::kRed}}},
        // Enter only moves the cursor.
        FlashCase{"enter_winner1", 1, kEnter, {}}, FlashCase{"enter_winner2", 2, kEnter, {}},
        // An arrow key reads as NUL, a blank glyph: black cells.
        FlashCase{"arrow_winner1", 1, kLeft, {{13, 1, 0, 0}}},
        FlashCase{"arrow_winner2", 2, kLeft, {{9, 1, 0, 0}, {13, 1, 0, 0}}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- keys ----

TEST_F(FinishTest, KeyPressedDuringTheMeltEndsTheFlashAtOnce) {
  fight_to_finish(1);
  set_clock_for_roll(0);
  port.script(Key::character('a'));
  ASSERT_EQ(run_finish(g), Step::finish_melt);
  // A key typed halfway through the melt, while it reads the clock.
  int readings = 0;
  port.time_source = [&] {
    if (++readings == 5000) con.keys().push(Key::character('q'));
    return TimeOfDay{9, 30, 0, 0};
  };
  ASSERT_EQ(run_finish_melt(g), Step::finish_flash);
  EXPECT_GE(readings, 5000);
  // The script is empty: the closing key wait must take the queued key or throw.
  EXPECT_EQ(run_finish_flash(g), Step::winner_screen);
  EXPECT_TRUE(con.keys().empty());
}

class FinishEscapeTest : public FinishTest, public testing::WithParamInterface<int> {};

TEST_P(FinishEscapeTest, EscapeEndsNothing) {
  fight_to_finish(1);
  set_clock_for_roll(GetParam());
  port.script({kEscape, kEscape});
  EXPECT_EQ(run_steps(g, Step::finish, [](Step s) { return s == Step::winner_screen; }),
            Step::winner_screen);
  EXPECT_EQ(port.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Effects, FinishEscapeTest, testing::Values(0, 1), [](const auto& p) {
  return p.param == 1 ? std::string("dots") : std::string("melt");
});

}  // namespace
}  // namespace kazum
