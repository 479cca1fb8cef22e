/*
 * Checks the arena menu and the scenery drawn for the chosen arena by running the game code on a
 * headless console and reading the screen back. The menu tests queue typed text first, run the
 * menu, then check the returned step, the stored number and the rows shown. The scenery test takes
 * its arena from a table and sets the state, cursor and colour before drawing. It then compares
 * the listed rows, the blackness of the other cells, and the final cursor and colour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "game/arena.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/game_rig.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using test::ScreenReader;
using namespace colour;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One byte stands for one column in the console's character set, so this string's size is also its
// width, 31.
const std::string kFloor = repeat("\xC4", 31);  // ─ from column 1 to 31

struct ArenaTest : testing::Test, test::GameRig {
  void SetUp() override {
    run_start(g);
    run_new_match(g);
  }
};

TEST_F(ArenaTest, MenuListsTheArenasAndReadsTheNumber) {
  // Row 7 is where the sixth arena name goes, so text surviving at column 25 would spoil that
  // row's exact comparison below.
  con.locate(7, 25);
  con.print_line("picker left-over");
  port.script_text("3\r");
  EXPECT_EQ(run_arena_menu(g), Step::load_sprites);
  EXPECT_EQ(state.arena, 3.0f);

  ScreenReader screen(con);
  EXPECT_TRUE(screen.reads(1, 1, "Arenas:", kRed)) << screen.dump();
  const char* const lines[] = {"1-Original", "2-Ice World", "3-Gravely",
                               "4-FIRE!!!",  "5-Moon",      "6-Finale"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(screen.reads(2 + i, 1, std::string(" ") + lines[i], kYellow)) << screen.dump();
    EXPECT_EQ(screen.row_utf8(2 + i), std::string(" ") + lines[i]);
  }
  EXPECT_TRUE(screen.reads(8, 1, "Select: 3", kRed)) << screen.dump();
  EXPECT_EQ(screen.row_utf8(8), "Select: 3");
  for (int row = 9; row <= 25; ++row) EXPECT_EQ(screen.row_utf8(row), "") << "row " << row;
}

// The number is stored as typed, fraction included, and the step still moves on; the scenery cases
// cover what is drawn for such a value.
TEST_F(ArenaTest, MenuAcceptsANumberThatNamesNoArena) {
  port.script_text("2.5\r");
  EXPECT_EQ(run_arena_menu(g), Step::load_sprites);
  EXPECT_EQ(state.arena, 2.5f);
  EXPECT_TRUE(ScreenReader(con).reads(8, 1, "Select: 2.5", kRed));
}

struct SceneryRow {
  int row;
  std::string text;  // from column 1
  int color;
};

struct SceneryCase {
  const char* name;
  float arena;
  // At most one entry per row, since a later one would replace the row's recorded end; their order
  // does not matter.
  std::vector<SceneryRow> rows;
  // Where the last operation leaves the cursor and the colour: this shows which row came last.
  int end_row;
  int end_color;
};

// ArenaTest already brings testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second copy of that base.
struct SceneryTest : ArenaTest, testing::WithParamInterface<SceneryCase> {};

TEST_P(SceneryTest, DrawsTheArenaRowsAndNothingElse) {
  const SceneryCase& c = GetParam();
  state.arena = c.arena;
  state.floor_line = kFloor;
  con.clear_screen();
  // An unmatched arena prints its message at the current cursor and colour, so these two calls
  // decide the expected row 3, yellow, and the end on row 4.
  con.locate(3, 1);
  con.set_color(kYellow);  // as the health boxes leave them
  draw_scenery(g);

  ScreenReader screen(con);
  // Has 26 entries so that rows 1 to 25 index it directly; entry 0 is unused.
  std::vector<int> row_end(26, 1);  // first column past the row's text; 1 for an empty row
  for (const SceneryRow& r : c.rows) {
    EXPECT_TRUE(screen.reads(r.row, 1, r.text, r.color)) << "row " << r.row << "\n"
                                                         << screen.dump();
    row_end[static_cast<std::size_t>(r.row)] = 1 + static_cast<int>(r.text.size());
  }
  // Covers what the text checks skip: a 30-column row has its end at 31, so columns 31 to 40 must
  // be black, and an unlisted row is checked from column 1.
  for (int row = 1; row <= 25; ++row)
    for (int col = row_end[static_cast<std::size_t>(row)]; col <= 40; ++col)
      EXPECT_TRUE(screen.cell_black(row, col)) << "row " << row << " col " << col;
  EXPECT_EQ(test::probe(con).cursor_row(), c.end_row);
  EXPECT_EQ(test::probe(con).cursor_column(), 1);
  EXPECT_EQ(test::probe(con).color(), c.end_color);
}

const std::string kVees = repeat("V", 30);
const std::string kSpikes = repeat("^", 30);
const std::string kCraters = repeat("=", 30);
const std::string kPosts = repeat("\xB3", 30);  // │
// Two characters repeated 15 times give the same 30 columns as the other patterns.
const std::string kZigzag = repeat("/\\", 15);
const std::string kMessage = "Incorrect Arena Selected.";

INSTANTIATE_TEST_SUITE_P(
    Arenas, SceneryTest,
    testing::Values(
        SceneryCase{"Original", 1, {{15, kFloor, kDarkBrown}}, 16, kDarkBrown},
        SceneryCase{"IceWorld", 2, {{5, kVees, kCyan}, {15, kFloor, kLightBlue}}, 16, kLightBlue},
        SceneryCase{"Gravely", 3, {{15, kSpikes, kRed}}, 16, kRed},
        // Drawn as rows 15, 17, 16: the last one leaves the cursor below row 16, in orange.
        SceneryCase{"Fire",
                    4,
                    {{15, kSpikes, kRed}, {16, kSpikes, kOrange}, {17, kSpikes, kYellow}},
                    17,
                    kOrange},
        SceneryCase{
            "Moon",
            5,
            {{15, kCraters, kLightGrey}, {16, kCraters, kLightGrey}, {17, kCraters, kLightGrey}},
            18,
            kLightGrey},
        SceneryCase{"Finale",
                    6,
                    {{5, kFloor, kRed},
                     {6, kPosts, kLightGrey},
                     {15, kFloor, kGreen},
                     {16, kZigzag, kDimGrey},
                     {17, kPosts, kDimGrey},
                     {18, kFloor, kRed},
                     {19, kFloor, kRed},
                     {20, kFloor, kRed}},
                    21,
                    kRed},
        SceneryCase{"Zero", 0, {{3, kMessage, kYellow}}, 4, kYellow},
        SceneryCase{"TwoAndAHalf", 2.5f, {{3, kMessage, kYellow}}, 4, kYellow},
        SceneryCase{"Seven", 7, {{3, kMessage, kYellow}}, 4, kYellow},
        SceneryCase{"MinusOne", -1, {{3, kMessage, kYellow}}, 4, kYellow}),
    [](const testing::TestParamInfo<SceneryCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kazum
