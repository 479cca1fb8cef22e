// The fight screen as the players see it: health boxes and bars, the fighters, walking and its
// limits, the keys that do nothing, and the pass that ends the fight before drawing.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/fight.h"
#include "game/fight_fixture.h"
#include "support/console_probe.h"
#include "support/param_name.h"

namespace kazum::test {
namespace {

TEST_F(FightTest, DrawsBothHealthBoxes) {
  // With no key scripted, the first key wait throws, which leaves exactly the first pass on the
  // screen.
  play({});
  const ScreenReader s = screen();
  // Player 1's box, with the tail after its middle line.
  EXPECT_TRUE(s.reads_utf8(1, 1, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(2, 1, "│", colour::kLightGreen));
  // The tail ends at column 15, so columns 16 and 17 must stay black up to the second box; they
  // are checked at the end.
  EXPECT_TRUE(s.reads_utf8(2, 12, "│ --", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(3, 1, "└──────────┘", colour::kLightGreen));
  EXPECT_TRUE(s.reads(4, 1, "  Player 1", colour::kLightGreen));
  // Player 2's box at column 18 has no tail.
  EXPECT_TRUE(s.reads_utf8(1, 18, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(2, 18, "│", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(2, 29, "│", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(3, 18, "└──────────┘", colour::kLightGreen));
  EXPECT_TRUE(s.reads(4, 18, "  Player 2", colour::kLightGreen));
  // Black cells right after the box's edge at column 29 show that player 2 has no tail.
  for (int col = 30; col <= 40; ++col) EXPECT_TRUE(s.cell_black(2, col)) << "column " << col;
  for (int col = 16; col <= 17; ++col) EXPECT_TRUE(s.cell_black(2, col)) << "column " << col;
}

// Health on entry and the yellow blocks expected from it; the remaining blocks of the ten are
// expected in red. Health must not be 0 here, since such a pass ends before drawing.
struct BarCase {
  float p1_health, p2_health;
  int p1_yellow, p2_yellow;
};

// GoogleTest finds this overload through the type's namespace and prints the case with it instead
// of raw bytes.
void PrintTo(const BarCase& c, std::ostream* os) {
  *os << "health " << c.p1_health << " and " << c.p2_health;
}

class HealthBars : public FightTest, public testing::WithParamInterface<BarCase> {};

TEST_P(HealthBars, ShowOneYellowBlockPerTenHealthOverRed) {
  // Set after the fixture's constructor, whose new_match call puts both healths back to 100. A
  // health of 30 then gives yellow in columns 2 to 4 and red in 5 to 11.
  state.p1_health = GetParam().p1_health;
  state.p2_health = GetParam().p2_health;
  play({});
  const ScreenReader s = screen();
  EXPECT_TRUE(bar_shows(s, 2, GetParam().p1_yellow));
  EXPECT_TRUE(bar_shows(s, 19, GetParam().p2_yellow));
}

// The 30/10 pair also runs swapped, so a bar drawn from the other player's health cannot pass.
INSTANTIATE_TEST_SUITE_P(Fight, HealthBars,
                         testing::Values(BarCase{100, 100, 10, 10}, BarCase{30, 10, 3, 1},
                                         BarCase{10, 30, 1, 3}, BarCase{90, 50, 9, 5}),
                         test::PrintedName());

TEST_F(FightTest, FightersStartAtColumnsTwoAndTwentyInTheirColours) {
  play({});
  const ScreenReader s = screen();
  EXPECT_TRUE(s.reads(12, 2, "  ", kP1Color));
  EXPECT_TRUE(s.reads_utf8(13, 2, "┌┼┐", kP1Color));
  EXPECT_TRUE(s.reads_utf8(14, 2, "┌┴┐", kP1Color));
  EXPECT_TRUE(s.reads(12, 20, "  ", kP2Color));
  EXPECT_TRUE(s.reads_utf8(13, 20, "┌┼┐", kP2Color));
  EXPECT_TRUE(s.reads_utf8(14, 20, "┌┴┐", kP2Color));
  // The heads are blanks and row_utf8 leaves out trailing blanks, so the head row reads as empty.
  // The coloured reads above are what tie those cells to a fighter.
  EXPECT_EQ(s.row_utf8(12), "");
  EXPECT_EQ(s.row_utf8(13), body_row(2, 20));
  EXPECT_EQ(s.row_utf8(14), " ┌┴┐               ┌┴┐");
}

// The arena's message for a number without scenery is written where player 2's box leaves the
// cursor: row 3, column 1, in the yellow of the last block.
TEST_F(FightTest, PlayerTwoBoxLeavesCursorOnRowThreeInYellow) {
  // The two boxes are drawn directly, without a whole pass, so that nothing drawn later moves the
  // cursor or changes the colour.
  draw_p1_hud(g);
  draw_p2_hud(g);
  EXPECT_EQ(test::probe(con).cursor_row(), 3);
  EXPECT_EQ(test::probe(con).cursor_column(), 1);
  EXPECT_EQ(test::probe(con).color(), colour::kYellow);
}

// An arena number without scenery: every pass shows the message where player 2's box leaves
// the cursor, over the bottom edges of both boxes, with the bars and fighters as usual.
class NoScenery : public FightTest, public testing::WithParamInterface<float> {};

TEST_P(NoScenery, EveryPassShowsTheMessageOnRowThree) {
  state.arena = GetParam();
  // x walks player 1 from 2 to 3, q does nothing and the right arrow walks player 2 from 20 to 21,
  // which gives the final body_row(3, 21).
  const Key keys[] = {ch('x'), ch('q'), kRight};
  std::size_t asked = 0;
  // The screen is examined from inside the key wait, when a pass has just been drawn. That covers
  // four passes: one before each of the three keys and one after the last.
  port.key_source = [&]() -> std::optional<Key> {
    const ScreenReader s = screen();
    // The message is 25 characters long, so it covers columns 1 to 25. Of player 2's bottom edge,
    // columns 18 to 29, the last four cells remain.
    EXPECT_EQ(s.row_utf8(3), "Incorrect Arena Selected.───┘") << "before key " << asked << "\n"
                                                              << s.dump();
    EXPECT_TRUE(s.reads(3, 1, "Incorrect Arena Selected.", colour::kYellow));
    EXPECT_TRUE(s.reads_utf8(3, 26, "───┘", colour::kLightGreen));
    // No key ends the run with the exception play_script expects. The return comes before the
    // increment, so asked stays at 3.
    if (asked == std::size(keys)) return std::nullopt;
    return keys[asked++];
  };
  play_script();
  EXPECT_EQ(asked, std::size(keys));
  const ScreenReader s = screen();
  EXPECT_TRUE(s.reads_utf8(1, 1, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(1, 18, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(bar_shows(s, 2, 10));
  EXPECT_TRUE(bar_shows(s, 19, 10));
  EXPECT_TRUE(s.reads(4, 1, "  Player 1", colour::kLightGreen));
  EXPECT_TRUE(s.reads(4, 18, "  Player 2", colour::kLightGreen));
  EXPECT_EQ(s.row_utf8(13), body_row(3, 21)) << s.dump();
  EXPECT_EQ(s.row_utf8(14), "  ┌┴┐               ┌┴┐");
  // These are the rows outside the boxes, body and legs. Row 12 is among them because the heads
  // are blank.
  for (int row : {5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
    EXPECT_EQ(s.row_utf8(row), "") << "row " << row << "\n" << s.dump();
}

INSTANTIATE_TEST_SUITE_P(Fight, NoScenery, testing::Values(0.0f, 2.5f, 7.0f),
                         [](const testing::TestParamInfo<float>& p) {
                           // The names follow the order of the values above, so both lists must
                           // change together. They are spelled out because a test name cannot
                           // contain the dot of 2.5.
                           return p.index == 0   ? std::string("zero")
                                  : p.index == 1 ? std::string("two_and_a_half")
                                                 : std::string("seven");
                         });

// Typed at the arena menu, a number past 16 bits names no arena whichever way it is written:
// &H10000 is 65536 like the decimal digits, and the match goes on with no scenery.
struct TypedArena {
  // name becomes part of the test's name, typed is entered at the menu, and arena is the number
  // the state must hold afterwards.
  const char* name;
  const char* typed;
  float arena;
};

class TypedArenaWithoutScenery : public FightTest,
                                 public testing::WithParamInterface<TypedArena> {};

TEST_P(TypedArenaWithoutScenery, FightsWithTheMessageOnRowThree) {
  // The carriage return ends the menu's input; the x scripted after it is then left for the fight.
  port.script_text(std::string(GetParam().typed) + "\r");
  port.script({ch('x')});
  // Starts at the menu instead of load_sprites, so the typed number replaces the arena 1 set by
  // the fixture.
  EXPECT_THROW(run_steps(g, Step::arena_menu, [](Step) { return false; }), ScriptExhausted);
  EXPECT_EQ(state.arena, GetParam().arena);
  const ScreenReader s = screen();
  EXPECT_EQ(s.row_utf8(3), "Incorrect Arena Selected.───┘") << s.dump();
  EXPECT_TRUE(s.reads(3, 1, "Incorrect Arena Selected.", colour::kYellow));
  EXPECT_TRUE(bar_shows(s, 2, 10));
  EXPECT_TRUE(bar_shows(s, 19, 10));
  EXPECT_EQ(s.row_utf8(13), body_row(3, 20)) << s.dump();  // the X key walked player 1
  for (int row : {5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
    EXPECT_EQ(s.row_utf8(row), "") << "row " << row << "\n" << s.dump();
}

// &H10000 is 16 to the fourth and &O200000 is 2 times 8 to the fifth, both 65536. &HFFFF and
// &H8000 must stay 65535 and 32768: read as signed 16-bit numbers they would be -1 and -32768.
INSTANTIATE_TEST_SUITE_P(ArenaMenu, TypedArenaWithoutScenery,
                         testing::Values(TypedArena{"Hex65536", "&H10000", 65536.0f},
                                         TypedArena{"Decimal65536", "65536", 65536.0f},
                                         TypedArena{"Octal65536", "&O200000", 65536.0f},
                                         TypedArena{"Hex65535", "&HFFFF", 65535.0f},
                                         TypedArena{"Hex32768", "&H8000", 32768.0f}),
                         [](const testing::TestParamInfo<TypedArena>& p) {
                           return std::string(p.param.name);
                         });

struct WalkCase {
  const char* name;
  std::vector<Key> keys;
  int p1_col, p2_col;  // where the fighters stand after the keys
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class Walking : public FightTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(Walking, MovesOneColumnPerKeyWithinTheLimits) {
  // play takes an initializer_list, which a vector cannot become, so the keys are scripted one at
  // a time.
  for (Key k : GetParam().keys) port.script(k);
  play_script();
  const ScreenReader s = screen();
  // Comparing the whole row also catches a body left behind at an old column; the coloured reads
  // then tell which fighter stands where.
  EXPECT_EQ(s.row_utf8(13), body_row(GetParam().p1_col, GetParam().p2_col)) << s.dump();
  EXPECT_TRUE(s.reads_utf8(13, GetParam().p1_col, "┌┼┐", kP1Color));
  EXPECT_TRUE(s.reads_utf8(14, GetParam().p1_col, "┌┴┐", kP1Color));
  EXPECT_TRUE(s.reads_utf8(13, GetParam().p2_col, "┌┼┐", kP2Color));
  EXPECT_TRUE(s.reads_utf8(14, GetParam().p2_col, "┌┴┐", kP2Color));
}

std::vector<Key> times(int n, Key k) { return std::vector<Key>(static_cast<std::size_t>(n), k); }
// The left list is a copy that grows by the right one, so a chain of times(...) terms keeps the
// order in which the keys are typed.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Player 1 stays between column 2 and three columns left of player 2; player 2 stays between three
// columns right of player 1 and column 30. So 15 x keys reach 17, which is 20 - 3, and the 16th is
// refused. In walk_apart_again, 8 x give 10, 7 left give 13, 3 right give 16 and 4 z bring player
// 1 back to 6.
INSTANTIATE_TEST_SUITE_P(
    Fight, Walking,
    testing::Values(WalkCase{"x_once", times(1, ch('x')), 3, 20},
                    WalkCase{"x_15_reaches_17", times(15, ch('x')), 17, 20},
                    WalkCase{"x_16th_stays", times(16, ch('x')), 17, 20},
                    WalkCase{"X_16th_stays", times(16, ch('X')), 17, 20},
                    WalkCase{"x_and_X_alike", times(8, ch('x')) + times(8, ch('X')), 17, 20},
                    WalkCase{"z_at_start_stays", times(1, ch('z')), 2, 20},
                    WalkCase{"Z_at_start_stays", times(1, ch('Z')), 2, 20},
                    WalkCase{"z_and_Z_walk_back",
                             times(6, ch('x')) + times(2, ch('z')) + times(2, ch('Z')), 4, 20},
                    WalkCase{"left_15_reaches_5", times(15, kLeft), 2, 5},
                    WalkCase{"left_16th_stays", times(16, kLeft), 2, 5},
                    WalkCase{"right_10_reaches_30", times(10, kRight), 2, 30},
                    WalkCase{"right_11th_stays", times(11, kRight), 2, 30},
                    WalkCase{"meet_in_the_middle", times(8, ch('x')) + times(8, kLeft), 10, 13},
                    WalkCase{"after_meeting_x_stays",
                             times(8, ch('x')) + times(7, kLeft) + times(2, ch('x')), 10, 13},
                    WalkCase{
                        "walk_apart_again",
                        times(8, ch('x')) + times(7, kLeft) + times(3, kRight) + times(4, ch('z')),
                        6, 16}),
    [](const testing::TestParamInfo<WalkCase>& p) { return std::string(p.param.name); });

// Keys that name no move or attack, and moves that are refused: the next pass still clears the
// screen and draws it all again (the mark left on row 20 before the key is gone).
struct IdleCase {
  const char* name;
  Key key;
  int p1_col, p2_col;  // before and after
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class IdleKeys : public FightTest, public testing::WithParamInterface<IdleCase> {};

TEST_P(IdleKeys, ChangeNothingButStillRedraw) {
  // load_sprites and the fight keep the columns they find, so a case can begin at a wall or with
  // the fighters touching.
  state.p1_col = static_cast<float>(GetParam().p1_col);
  state.p2_col = static_cast<float>(GetParam().p2_col);
  int asked = 0;
  port.key_source = [&]() -> std::optional<Key> {
    // The first wait goes on to leave the mark and return the key; the second ends the run. An
    // asked count of 2 therefore proves that another pass followed the key.
    if (asked++ > 0) return std::nullopt;
    // Printed during the wait, after the pass has drawn, on a row the fight screen leaves empty.
    // Only a clear in the next pass can remove it.
    con.locate(20, 1);
    con.set_color(colour::kWhite);
    con.print_text("MARK");
    return GetParam().key;
  };
  play_script();
  EXPECT_EQ(asked, 2);
  const ScreenReader s = screen();
  EXPECT_EQ(s.row_utf8(20), "");
  EXPECT_TRUE(s.reads_utf8(1, 1, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(s.reads_utf8(1, 18, "┌──────────┐", colour::kLightGreen));
  EXPECT_TRUE(bar_shows(s, 2, 10));
  EXPECT_TRUE(bar_shows(s, 19, 10));
  EXPECT_EQ(s.row_utf8(13), body_row(GetParam().p1_col, GetParam().p2_col)) << s.dump();
}

// PC keyboards report the right and left arrows as a NUL followed by M or K, so those plain
// letters and a lone NUL must not walk player 2. The last four cases are refused moves: the two
// outer limits, and both players at 10 and 13, the closest they may stand.
INSTANTIATE_TEST_SUITE_P(
    Fight, IdleKeys,
    testing::Values(IdleCase{"letter_M", ch('M'), 2, 20}, IdleCase{"letter_K", ch('K'), 2, 20},
                    IdleCase{"letter_m", ch('m'), 2, 20}, IdleCase{"letter_k", ch('k'), 2, 20},
                    IdleCase{"up_arrow", kUp, 2, 20}, IdleCase{"down_arrow", kDown, 2, 20},
                    IdleCase{"nul_char", ch('\0'), 2, 20}, IdleCase{"enter", ch('\r'), 2, 20},
                    IdleCase{"z_at_wall", ch('z'), 2, 20}, IdleCase{"right_at_wall", kRight, 2, 30},
                    IdleCase{"x_touching", ch('x'), 10, 13},
                    IdleCase{"left_touching", kLeft, 10, 13}),
    [](const testing::TestParamInfo<IdleCase>& p) { return std::string(p.param.name); });

struct DispatchCase {
  const char* name;
  Key key;
  Step next;
};
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class KeyDispatch : public FightTest, public testing::WithParamInterface<DispatchCase> {};

// Runs a single round and looks at the returned step, so a chosen attack is named but not carried
// out.
TEST_P(KeyDispatch, NamesTheNextStep) {
  // Loads the poses first, because the round draws the fighters before it waits for the key.
  run_load_sprites(g);
  port.script(GetParam().key);
  EXPECT_EQ(run_fight_round(g), GetParam().next);
}

// Attacks have steps of their own. Walking and unused keys return fight_round itself, which is how
// the fight repeats.
INSTANTIATE_TEST_SUITE_P(
    Fight, KeyDispatch,
    testing::Values(DispatchCase{"C", ch('C'), Step::p1_punch},
                    DispatchCase{"c", ch('c'), Step::p1_punch},
                    DispatchCase{"zero", ch('0'), Step::p2_punch},
                    DispatchCase{"one", ch('1'), Step::p2_kick},
                    DispatchCase{"space", ch(' '), Step::p1_kick},
                    DispatchCase{"x", ch('x'), Step::fight_round},
                    DispatchCase{"right", kRight, Step::fight_round},
                    DispatchCase{"F1", Key::extended(scan::kF1), Step::fight_round},
                    DispatchCase{"escape", ch('\x1B'), Step::fight_round},
                    DispatchCase{"two", ch('2'), Step::fight_round}),
    [](const testing::TestParamInfo<DispatchCase>& p) { return std::string(p.param.name); });

// A health of exactly 0 on entry: the screen is cleared and the fight goes to its finish
// without drawing anything or reading a key.
struct GuardCase {
  // In each case at least one of the two is exactly 0, the value that ends the round on entry.
  float p1_health, p2_health;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << "health " << c.p1_health << " and " << c.p2_health;
}

class EntryGuard : public FightTest, public testing::WithParamInterface<GuardCase> {};

TEST_P(EntryGuard, ClearsTheScreenAndFinishes) {
  state.p1_health = GetParam().p1_health;
  state.p2_health = GetParam().p2_health;
  run_load_sprites(g);
  con.set_color(colour::kWhite);
  // Text on rows 1, 5, 9 and so on to 25 gives the clear something to remove; on an empty screen
  // the black-cell check would prove nothing.
  for (int row = 1; row <= 25; row += 4) {
    con.locate(row, 1);
    con.print_text("LEFT OVER FROM BEFORE");
  }
  // This key must remain unread. With an empty script, a wrong read would throw instead of showing
  // up in keys_left.
  port.script(ch('x'));
  EXPECT_EQ(run_fight_round(g), Step::finish);
  EXPECT_EQ(port.keys_left(), 1u);
  const ScreenReader s = screen();
  for (int row = 1; row <= 25; ++row) {
    // Checking cell by cell also catches a box, bar or fighter drawn after the clear. The
    // assertion stops at the first bad cell instead of reporting up to 1000.
    for (int col = 1; col <= 40; ++col) ASSERT_TRUE(s.cell_black(row, col)) << row << "," << col;
  }
}

// Either player at 0 is enough, and so are both; the other player's health, full or nearly gone,
// makes no difference.
INSTANTIATE_TEST_SUITE_P(Fight, EntryGuard,
                         testing::Values(GuardCase{0, 100}, GuardCase{100, 0}, GuardCase{0, 0},
                                         GuardCase{0, 10}),
                         test::PrintedName());

}  // namespace
}  // namespace kazum::test
