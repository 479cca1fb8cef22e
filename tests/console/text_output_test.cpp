/*
 * Checks how the console places and paints text in modes 13 and 12: fitting, wrapping, control
 * codes, scrolling, number output, operand limits and the two ways a program ends. The tests drive
 * a Console on a HeadlessPort, then read the picture back through ScreenReader and the cursor,
 * colour and mode through the probe. Two ideas run through them. A cell written in the last column
 * leaves the cursor one past it, the pending column, and the move to the next row waits for more
 * output. All rows but the last form the scrolling area, and the last row stays put when that area
 * scrolls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/error_stop_check.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/param_name.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using test::ScreenReader;

// Takes the codes as numbers so that a text can hold code 0, where a string literal turned into a
// std::string would end.
std::string codes(std::initializer_list<int> list) {
  std::string s;
  for (int c : list) s += static_cast<char>(c);
  return s;
}

// Fixture for the mode 13 tests, 40 columns by 25 rows. The port is declared before the console
// because the console is built on it, and members are constructed in order of declaration and
// destroyed in reverse.
struct Screen : testing::Test {
  HeadlessPort port;
  Console con{port};

  // The console starts in text mode, so this is a real mode change: each test begins with a black
  // screen, colour 15 and the cursor at 1,1.
  void SetUp() override { con.set_screen_mode(13); }

  ScreenReader screen() const { return ScreenReader(con); }
  Frame frame() const {
    Frame f;
    con.copy_frame(f);
    return f;
  }
  // Compares palette indices, not visible colours. Index 16 is also black in mode 13, yet a pixel
  // of 16 fails this check.
  bool all_black() const {
    const Frame f = frame();
    return std::all_of(f.pixels.begin(), f.pixels.end(), [](std::uint8_t p) { return p == 0; });
  }
  // Returns an AssertionResult rather than a bool so that a failed expectation prints the actual
  // and the wanted position. Column 41 is a valid thing to ask for in mode 13: it is the pending
  // column.
  testing::AssertionResult cursor_at(int row, int column) const {
    if (test::probe(con).cursor_row() == row && test::probe(con).cursor_column() == column)
      return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "cursor at " << test::probe(con).cursor_row() << ","
           << test::probe(con).cursor_column() << ", expected " << row << "," << column;
  }
  // A w by h block of one colour at pixel (x, y).
  void fill(int x, int y, int w, int h, std::uint8_t color) {
    // Two header words, then one byte per pixel, two to a word, rounded up when the count is odd.
    // A 20 by 20 block takes 2 + 200 = 202 words. Multiplying by 0x0101 puts the colour in both
    // bytes of a word, so 9 becomes 0x0909.
    std::vector<std::uint16_t> block(2 + static_cast<std::size_t>(w * h + 1) / 2,
                                     static_cast<std::uint16_t>(color * 0x0101));
    // The header gives the width in bits, at 8 bits per pixel, and the height in pixel rows. They
    // overwrite the first two words, which the constructor filled with the colour.
    block[0] = static_cast<std::uint16_t>(8 * w);
    block[1] = static_cast<std::uint16_t>(h);
    con.put_block(x, y, block, 3);
  }
};

// ---------------------------------------------------------------- modes and clearing

TEST(ScreenMode, RealChangeClearsAndResetsSameModeChangesNothing) {
  // Builds its own console instead of using the fixture, which has already left the text mode that
  // this test wants to see first.
  HeadlessPort port;
  Console con(port);
  EXPECT_EQ(test::probe(con).mode(), DisplayMode::kText);

  con.set_screen_mode(13);
  Frame f;
  con.copy_frame(f);
  EXPECT_EQ(test::probe(con).mode(), DisplayMode::kMode13);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 200);
  EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](std::uint8_t p) { return p == 0; }));
  EXPECT_EQ(test::probe(con).color(), 15);
  EXPECT_EQ(test::probe(con).cursor_row(), 1);
  EXPECT_EQ(test::probe(con).cursor_column(), 1);

  // Every value here differs from the defaults, so a reset by the second call for mode 13 would
  // show. Four letters from column 3 leave the cursor at column 7.
  con.locate(7, 3);
  con.set_color(40);
  con.print_text("kept");
  con.set_screen_mode(13);
  EXPECT_TRUE(ScreenReader(con).reads(7, 3, "kept", 40));
  EXPECT_EQ(test::probe(con).color(), 40);
  EXPECT_EQ(test::probe(con).cursor_row(), 7);
  EXPECT_EQ(test::probe(con).cursor_column(), 7);

  // Colour 40 is beyond the 0..15 that mode 12 accepts, so the return to 15 matters for validity
  // as well as for looks.
  con.set_screen_mode(12);
  con.copy_frame(f);
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](std::uint8_t p) { return p == 0; }));
  EXPECT_EQ(test::probe(con).color(), 15);

  // Row 30 and column 70 exist in mode 12 but not in mode 13. Had the cursor survived the change
  // back, it would lie outside the 25 by 40 screen.
  con.locate(30, 70);
  con.set_color(9);
  con.print_text("story");
  con.set_screen_mode(13);
  con.copy_frame(f);
  EXPECT_EQ(f.width, 320);
  EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](std::uint8_t p) { return p == 0; }));
  EXPECT_EQ(test::probe(con).color(), 15);
  EXPECT_EQ(test::probe(con).cursor_row(), 1);
  EXPECT_EQ(test::probe(con).cursor_column(), 1);
}

// The drawing covers the first row, the last row and a block of pixels between them, because
// clearing has to reach the last row too, although scrolling leaves it alone.
TEST_F(Screen, ClearScreenBlanksEverythingAndKeepsTheColour) {
  con.set_color(4);
  con.print_line("top");
  con.locate(25, 30);
  con.print_text("last row");
  fill(200, 100, 20, 20, 77);
  con.clear_screen();
  EXPECT_TRUE(all_black());
  EXPECT_TRUE(cursor_at(1, 1));
  EXPECT_EQ(test::probe(con).color(), 4);
  con.print_text("Hi");
  EXPECT_TRUE(screen().reads(1, 1, "Hi", 4));
}

// ---------------------------------------------------------------- the fit rule and the pending
// column

TEST_F(Screen, TextThatDoesNotFitStartsOnTheNextRow) {
  // Columns 37..40 offer four cells and the text needs five. The whole text moves to row 4, and
  // the four cells it could have used stay blank.
  con.locate(3, 37);
  con.print_text("ABCDE");
  EXPECT_TRUE(screen().reads(4, 1, "ABCDE", 15));
  EXPECT_TRUE(screen().reads(3, 37, "    ", 15));
  EXPECT_TRUE(cursor_at(4, 6));

  con.locate(8, 37);
  con.print_text("ABCD");  // just fits
  EXPECT_TRUE(screen().reads(8, 37, "ABCD", 15));
  EXPECT_TRUE(cursor_at(8, 41));
}

// In mode 12 the limit is column 80: from 77 four letters fit exactly, from 78 only three cells
// are left and the text starts on row 6.
TEST(FitRule, CountsTheColumnsOfMode12) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(12);
  con.locate(2, 77);
  con.print_text("ABCD");
  EXPECT_TRUE(ScreenReader(con).reads(2, 77, "ABCD", 15));
  con.locate(5, 78);
  con.print_text("ABCD");
  EXPECT_TRUE(ScreenReader(con).reads(6, 1, "ABCD", 15));
}

// A text wider than the screen can fit on no row, so from column 1 it stays on its row and breaks
// at the edge: 40 codes on row 2, five on row 3, cursor at column 6.
TEST_F(Screen, TextLongerThanARowFromColumnOneWrapsCellByCell) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHI";  // 45 codes
  con.locate(2, 1);
  con.print_text(text);
  EXPECT_TRUE(screen().reads(2, 1, text.substr(0, 40), 15));
  EXPECT_TRUE(screen().reads(3, 1, text.substr(40), 15));
  EXPECT_TRUE(cursor_at(3, 6));
}

// An empty text must not trigger the postponed move to the next row. The cursor stays at 4,41
// until \"Y\" arrives, which then goes to 5,1.
TEST_F(Screen, EmptyTextWritesNothingEvenAtThePendingColumn) {
  con.locate(4, 10);
  con.print_text("");
  EXPECT_TRUE(cursor_at(4, 10));
  con.locate(4, 40);
  con.print_text("X");
  con.print_text("");
  EXPECT_TRUE(cursor_at(4, 41));
  con.print_text("Y");
  EXPECT_TRUE(screen().reads(5, 1, "Y", 15));
}

// The newline of print_line uses up the pending move. If the wrap and the newline both counted,
// the cursor would reach row 12 and leave an empty row behind.
TEST_F(Screen, FullRowLeavesThePendingColumnAndTheNewlineMovesOnce) {
  const std::string row(40, '=');
  con.locate(6, 1);
  con.print_text(row);
  EXPECT_TRUE(cursor_at(6, 41));
  EXPECT_TRUE(screen().reads(6, 1, row, 15));

  con.locate(10, 1);
  con.print_line(row);
  EXPECT_TRUE(cursor_at(11, 1));
  con.print_text("next");
  EXPECT_TRUE(screen().reads(11, 1, "next", 15));
}

// Writing the last cell of row 25 alone must not scroll. The next code does: rows 1..24 move up by
// one, row 25 keeps its #s, and the ! lands on the freed row 24.
TEST_F(Screen, PendingColumnOnTheLastRowScrollsOnlyWhenTheNextCodeComes) {
  con.locate(2, 1);
  con.print_text("row two");
  con.locate(25, 1);
  con.print_text(std::string(40, '#'));
  EXPECT_TRUE(cursor_at(25, 41));
  EXPECT_TRUE(screen().reads(2, 1, "row two", 15));
  con.print_text("!");
  EXPECT_TRUE(screen().reads(1, 1, "row two", 15));
  EXPECT_TRUE(screen().reads(24, 1, "!", 15));
  EXPECT_TRUE(screen().reads(25, 1, std::string(40, '#'), 15));
  EXPECT_TRUE(cursor_at(24, 2));
}

// Without the newline first, code 28 would use up the pending column itself and end at 8,1. Column
// 2 shows that both moves happened.
TEST_F(Screen, ALoneControlCodeAtThePendingColumnStartsOnTheNextRowToo) {
  con.locate(7, 1);
  con.print_text(std::string(40, '-'));
  con.print_text(codes({28}));  // the fit rule's newline first, then the move
  EXPECT_TRUE(cursor_at(8, 2));
}

// ---------------------------------------------------------------- control codes

TEST_F(Screen, BellBeepsAndLeavesCursorAndScreen) {
  con.locate(5, 5);
  con.print_text("\a");
  EXPECT_EQ(port.beeps, 1);
  EXPECT_TRUE(cursor_at(5, 5));
  EXPECT_TRUE(all_black());
  // A bell inside a text takes no cell, so a and b are neighbours. The count runs on from the
  // first bell: 1 + 2 = 3.
  con.print_text(codes({'a', 7, 'b', 7}));
  EXPECT_EQ(port.beeps, 3);
  EXPECT_TRUE(screen().reads(5, 5, "ab", 15));
}

// Code 13 moves down a row just as code 10 does; it does not merely return to column 1. Nothing
// was drawn before, so the final check for black shows that none of these codes paints a cell.
TEST_F(Screen, NewlineCodesAndHome) {
  con.locate(3, 5);
  con.print_text("\n");
  EXPECT_TRUE(cursor_at(4, 1));
  con.locate(3, 5);
  con.print_text("\r");
  EXPECT_TRUE(cursor_at(4, 1));
  // Code 13 in print_line: its own newline and the closing one.
  con.locate(7, 9);
  con.print_line("\r");
  EXPECT_TRUE(cursor_at(9, 1));
  con.locate(10, 10);
  con.print_text(codes({11}));
  EXPECT_TRUE(cursor_at(1, 1));
  EXPECT_TRUE(all_black());
}

// Code 0 has an empty glyph but still paints its cell, which wipes the X and leaves YZ. The length
// is given explicitly because the literal \"\\0\" would become an empty string.
TEST_F(Screen, CodeZeroInPrintLinePaintsOneBlankCell) {
  con.locate(3, 1);
  con.print_text("XYZ");
  con.locate(3, 1);
  con.print_line(std::string(1, '\0'));
  EXPECT_TRUE(screen().cell_black(3, 1));
  EXPECT_TRUE(screen().reads(3, 2, "YZ", 15));
  EXPECT_TRUE(cursor_at(4, 1));
}

// The text stands on the last row because a form feed, like clear_screen, must clear below the
// scrolling area as well. The colour survives.
TEST_F(Screen, FormFeedClearsLikeClearScreen) {
  con.set_color(5);
  con.locate(25, 1);
  con.print_text("bottom");
  con.locate(12, 12);
  con.print_text("\f");
  EXPECT_TRUE(all_black());
  EXPECT_TRUE(cursor_at(1, 1));
  EXPECT_EQ(test::probe(con).color(), 5);
}

// The list leaves out 7, 9..13 and 28..31, the codes that act instead of drawing. With 7 missing,
// code 8 falls in column 8, and code 27, the 22nd of the list, in column 22.
TEST_F(Screen, OtherCodesBelow32AreDrawnAsGlyphs) {
  const std::string drawn =
      codes({0, 1, 2, 3, 4, 5, 6, 8, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27});
  con.locate(2, 1);
  con.set_color(12);
  con.print_text(drawn);
  EXPECT_TRUE(screen().reads(2, 1, drawn, 12));
  EXPECT_TRUE(cursor_at(2, 1 + static_cast<int>(drawn.size())));
  EXPECT_EQ(screen().cell(2, 2).code, 1);    // ☺
  EXPECT_EQ(screen().cell(2, 8).code, 8);    // ◘
  EXPECT_EQ(screen().cell(2, 22).code, 27);  // ←
  EXPECT_EQ(port.beeps, 0);
}

// 224 codes are five full rows of 40 and 24 more on row 6, hence the cursor at 6,25. The text is
// longer than a row and starts at column 1, so it begins in place.
TEST_F(Screen, EveryCodeFrom32To255IsDrawn) {
  std::string all;
  for (int c = 32; c <= 255; ++c) all += static_cast<char>(c);
  con.print_text(all);
  for (std::size_t i = 0; i < all.size(); i += 40) {
    EXPECT_TRUE(screen().reads(1 + static_cast<int>(i / 40), 1, all.substr(i, 40), 15));
  }
  EXPECT_TRUE(cursor_at(6, 25));
}

// One tab with its start and the place where the cursor must end. In mode 13 a start column of 41
// means the pending column, which the test reaches by writing, since locate refuses it.
struct TabCase {
  int mode;
  int column;    // where the tab starts; columns + 1 is the pending column
  int want_row;  // 5, or 6 after a wrap from the pending column
  int want_column;
};

void PrintTo(const TabCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " tab from column " << c.column << " -> " << c.want_row << ","
      << c.want_column;
}

class Tab : public testing::TestWithParam<TabCase> {};

// Rows 5 and 6 are filled with X first so that each blank the tab writes shows as a gap, and a
// blank too many would show as well. The second fill starts at the pending column of row 5, so the
// fit rule carries it to row 6.
TEST_P(Tab, WritesBlanksToTheNextStop) {
  const TabCase t = GetParam();
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(t.mode);
  const int columns = t.mode == 13 ? 40 : 80;
  con.locate(5, 1);
  con.print_text(std::string(static_cast<std::size_t>(columns), 'X'));
  con.print_text(std::string(static_cast<std::size_t>(columns), 'X'));  // row 6
  con.set_color(3);  // the blanks' colour does not show
  if (t.column > columns) {
    // One text from column 1, so that the fit rule does not move the tab to the next row.
    con.locate(5, 1);
    // This text rewrites row 5 in colour 3, which is why the check below expects 3 for that row
    // when the tab starts at the pending column.
    con.print_text(std::string(static_cast<std::size_t>(columns), 'X') + "\t");
  } else {
    con.locate(5, t.column);
    con.print_text("\t");
  }
  EXPECT_EQ(test::probe(con).cursor_row(), t.want_row);
  EXPECT_EQ(test::probe(con).cursor_column(), t.want_column);

  const ScreenReader screen(con);
  for (int row = 5; row <= 6; ++row) {
    for (int col = 1; col <= columns; ++col) {
      // The gap runs from the start column up to, but not including, the column where the cursor
      // stops: a tab from 20 to 25 blanks 20..24. After a wrap it is columns 1..8 of row 6, and
      // row 5 has no gap.
      const bool blank = row == 5 ? (t.want_row == 5 && col >= t.column && col < t.want_column)
                                  : (t.want_row == 6 && col < t.want_column);
      const int color = row == 5 && t.column > columns ? 3 : 15;
      EXPECT_TRUE(screen.reads(row, col, blank ? " " : "X", color)) << row << "," << col;
    }
  }
}

// Stops lie at 1, 9, 17 and so on, and a tab moves to the next one beyond its column, even when it
// starts on a stop. From 20 that is 25; from 33..40 it is 41, the pending column.
INSTANTIATE_TEST_SUITE_P(
    Stops, Tab,
    testing::Values(TabCase{13, 1, 5, 9},  // at a stop: a whole tab
                    TabCase{13, 2, 5, 9}, TabCase{13, 8, 5, 9}, TabCase{13, 9, 5, 17},
                    TabCase{13, 20, 5, 25}, TabCase{13, 33, 5, 41},  // to the pending column
                    TabCase{13, 40, 5, 41},
                    TabCase{13, 41, 6, 9},  // from the pending column: next row
                    TabCase{12, 1, 5, 9}, TabCase{12, 73, 5, 81}, TabCase{12, 80, 5, 81},
                    TabCase{12, 81, 6, 9}),
    test::PrintedName());

// One cursor code, 28 right, 29 left, 30 up or 31 down, with its start and the expected end.
struct MoveCase {
  int mode;
  int code;
  int row, column;  // start; a column one past the last is the pending column
  int want_row, want_column;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " code " << c.code << " from " << c.row << "," << c.column << " -> "
      << c.want_row << "," << c.want_column;
}

class CursorMove : public testing::TestWithParam<MoveCase> {};

// Runs one move on a black screen, then checks the cursor and the whole picture, since a move that
// scrolled or painted could still end at the right place.
TEST_P(CursorMove, StaysInsideTheScrollingArea) {
  const MoveCase m = GetParam();
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(m.mode);
  const int columns = m.mode == 13 ? 40 : 80;
  // locate rejects the column after the last, so the pending column has to be reached by writing a
  // full row.
  const bool pending = m.column > columns;
  con.locate(m.row, pending ? 1 : m.column);
  // To the pending column and the move in one text from column 1: a text of its own would
  // start on the next row by the fit rule.
  std::string text = pending ? std::string(static_cast<std::size_t>(columns), 'X') : std::string();
  // The code goes into a temporary string; text itself keeps just the Xs, or nothing, and serves
  // below as the expected content of the row.
  con.print_text(text + static_cast<char>(m.code));
  EXPECT_EQ(test::probe(con).cursor_row(), m.want_row);
  EXPECT_EQ(test::probe(con).cursor_column(), m.want_column);
  // Nothing drawn and nothing scrolled.
  const ScreenReader screen(con);
  for (int row = 1; row <= screen.rows(); ++row) {
    if (pending && row == m.row) {
      EXPECT_TRUE(screen.reads(row, 1, text, 15));
    } else {
      for (int col = 1; col <= columns; ++col)
        EXPECT_TRUE(screen.cell_black(row, col)) << row << "," << col;
    }
  }
}

// Right from the last column goes to column 1 of the next row, but not off row 24, the bottom of
// the scrolling area in mode 13, and not off row 25. At those ends the cursor stays, even at the
// pending column 24,41. In mode 12 the same rows are 29 and 30.
INSTANTIATE_TEST_SUITE_P(
    Right, CursorMove,
    testing::Values(MoveCase{13, 28, 5, 10, 5, 11}, MoveCase{13, 28, 5, 40, 6, 1},
                    MoveCase{13, 28, 5, 41, 6, 1}, MoveCase{13, 28, 23, 40, 24, 1},
                    MoveCase{13, 28, 24, 40, 24, 40}, MoveCase{13, 28, 24, 41, 24, 41},
                    MoveCase{13, 28, 25, 10, 25, 11}, MoveCase{13, 28, 25, 40, 25, 40},
                    MoveCase{12, 28, 28, 80, 29, 1}, MoveCase{12, 28, 29, 80, 29, 80}),
    test::PrintedName());
// Left from column 1 goes to the last column of the row above, except at 1,1 and at the start of
// the last row, where the cursor stays. The last row is not joined to the area above it. From the
// pending column 41 the move ends at 40.
INSTANTIATE_TEST_SUITE_P(
    Left, CursorMove,
    testing::Values(MoveCase{13, 29, 5, 10, 5, 9}, MoveCase{13, 29, 5, 1, 4, 40},
                    MoveCase{13, 29, 2, 1, 1, 40}, MoveCase{13, 29, 1, 1, 1, 1},
                    MoveCase{13, 29, 24, 1, 23, 40}, MoveCase{13, 29, 25, 1, 25, 1},
                    MoveCase{13, 29, 25, 5, 25, 4}, MoveCase{13, 29, 5, 41, 5, 40},
                    MoveCase{12, 29, 29, 1, 28, 80}, MoveCase{12, 29, 30, 1, 30, 1}),
    test::PrintedName());
// Up keeps the column and stops at row 1. On the last row it does nothing, so 25,3 stays 25,3
// instead of entering row 24.
INSTANTIATE_TEST_SUITE_P(Up, CursorMove,
                         testing::Values(MoveCase{13, 30, 5, 3, 4, 3}, MoveCase{13, 30, 2, 3, 1, 3},
                                         MoveCase{13, 30, 1, 3, 1, 3},
                                         MoveCase{13, 30, 24, 3, 23, 3},
                                         MoveCase{13, 30, 25, 3, 25, 3},
                                         MoveCase{12, 30, 29, 3, 28, 3},
                                         MoveCase{12, 30, 30, 3, 30, 3}),
                         test::PrintedName());
// Down stops at the bottom of the scrolling area: from 24 it does not enter row 25 in mode 13, nor
// from 29 row 30 in mode 12.
INSTANTIATE_TEST_SUITE_P(
    Down, CursorMove,
    testing::Values(MoveCase{13, 31, 1, 3, 2, 3}, MoveCase{13, 31, 23, 3, 24, 3},
                    MoveCase{13, 31, 24, 3, 24, 3}, MoveCase{13, 31, 25, 3, 25, 3},
                    MoveCase{12, 31, 28, 3, 29, 3}, MoveCase{12, 31, 29, 3, 29, 3},
                    MoveCase{12, 31, 30, 3, 30, 3}),
    test::PrintedName());

// ---------------------------------------------------------------- scrolling

TEST_F(Screen, NewlineOnTheBottomRowScrollsPixelsAndKeepsTheLastRow) {
  con.print_text("gone");
  con.locate(2, 1);
  con.set_color(10);
  con.print_text("AB");
  // A pixel pattern inside row 2 (y 8..15), to the right of the text.
  const std::vector<std::uint16_t> pattern{24, 2, 0x0201, 0x0403, 0x0605};
  // The header 24, 2 means three pixels by two rows. Bytes are taken low first and rows follow
  // without padding, so the rows are 1 2 3 and 4 5 6, at y 9 and 10.
  con.put_block(100, 9, pattern, 3);
  con.locate(24, 1);
  con.set_color(14);
  con.print_text("row 24");
  con.locate(25, 1);
  con.print_text("row 25");

  // An empty print_line is just a newline, and on row 24 it has nowhere to go, so the area scrolls
  // up by one row of 8 pixels.
  con.locate(24, 30);
  con.print_line("");

  const ScreenReader s = screen();
  // The two blanks after AB cover the end of the old \"gone\", so row 1 was replaced, not drawn
  // over. The pattern moves with the text, from y 9 to y 1, and its old place is black.
  EXPECT_TRUE(s.reads(1, 1, "AB  ", 10));
  EXPECT_EQ(test::probe(con).pixel(100, 1), 1);
  EXPECT_EQ(test::probe(con).pixel(102, 1), 3);
  EXPECT_EQ(test::probe(con).pixel(101, 2), 5);
  EXPECT_EQ(test::probe(con).pixel(102, 2), 6);
  EXPECT_EQ(test::probe(con).pixel(100, 9), 0);
  EXPECT_TRUE(s.reads(23, 1, "row 24", 14));
  for (int col = 1; col <= 40; ++col) EXPECT_TRUE(s.cell_black(24, col)) << col;
  EXPECT_TRUE(s.reads(25, 1, "row 25", 14));
  EXPECT_TRUE(cursor_at(24, 1));
}

// The text Z stays on row 25, but its newline does not leave the cursor there: rows 1..24 scroll
// and the cursor goes to the cleared row 24.
TEST_F(Screen, PrintLineOnTheLastRowScrollsTheAreaAbove) {
  con.locate(5, 1);
  con.print_text("five");
  con.locate(24, 1);
  con.print_text("twenty-four");
  con.locate(25, 1);
  con.print_line("Z");
  const ScreenReader s = screen();
  EXPECT_TRUE(s.reads(4, 1, "five", 15));
  EXPECT_TRUE(s.reads(23, 1, "twenty-four", 15));
  for (int col = 1; col <= 40; ++col) EXPECT_TRUE(s.cell_black(24, col)) << col;
  EXPECT_TRUE(s.reads(25, 1, "Z", 15));
  EXPECT_TRUE(cursor_at(24, 1));
}

// Mode 12 has 480 / 30 = 16 pixels per row. The cursor returns to row 29 before the newline
// because that is the bottom of its scrolling area.
TEST(Scrolling, Mode12MovesSixteenPixelRowsAndKeepsRow30) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(12);
  con.locate(2, 1);
  con.print_text("second");
  con.locate(29, 1);
  con.print_text("twenty-nine");
  con.locate(30, 1);
  con.print_text("thirty");
  con.locate(29, 1);
  con.print_line("");
  const ScreenReader s(con);
  EXPECT_TRUE(s.reads(1, 1, "second", 15));
  EXPECT_TRUE(s.reads(28, 1, "twenty-nine", 15));
  for (int col = 1; col <= 80; ++col) EXPECT_TRUE(s.cell_black(29, col)) << col;
  EXPECT_TRUE(s.reads(30, 1, "thirty", 15));
  EXPECT_EQ(test::probe(con).cursor_row(), 29);
}

// ---------------------------------------------------------------- cells paint their whole box

TEST_F(Screen, TextOverADrawingShowsOnABlackBox) {
  fill(0, 16, 80, 8, 9);  // row 3, columns 1..10
  con.locate(3, 2);
  con.set_color(14);
  con.print_text("A ");
  const ScreenReader s = screen();
  // The A is drawn on black, with no trace of colour 9 around the strokes, and the blank after it
  // erases its cell entirely.
  EXPECT_TRUE(s.reads(3, 2, "A", 14));
  EXPECT_TRUE(s.cell_black(3, 3));
  // A cell filled with a single colour reads as 219, the full block glyph.
  EXPECT_EQ(s.cell(3, 1).code, 219);  // the drawing around is untouched
  EXPECT_EQ(s.cell(3, 1).color, 9);
  EXPECT_EQ(s.cell(3, 4).code, 219);
}

// Glyph and box are both colour 0, so the text wipes exactly its two cells. Column 4 keeps colour
// 200, which shows that the newline erases nothing to the right.
TEST_F(Screen, ColourZeroTextErasesItsCells) {
  fill(0, 40, 40, 8, 200);  // row 6, columns 1..5
  con.locate(6, 2);
  con.set_color(0);
  con.print_line("AB");
  const ScreenReader s = screen();
  EXPECT_TRUE(s.cell_black(6, 2));
  EXPECT_TRUE(s.cell_black(6, 3));
  EXPECT_EQ(s.cell(6, 4).color, 200);
}

// ---------------------------------------------------------------- numbers

struct IntegerCase {
  std::int16_t value;
  const char* text;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.value; }

class PrintInteger : public testing::TestWithParam<IntegerCase> {};

// The sign place is a minus or a blank, and a blank always follows the digits, so 23 takes four
// cells and the cursor goes from column 3 to 7.
TEST_P(PrintInteger, WritesSignPlaceDigitsAndABlankWithoutNewline) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  con.locate(2, 3);
  con.print_integer(GetParam().value);
  const std::string text = GetParam().text;
  EXPECT_TRUE(ScreenReader(con).reads(2, 3, text, 15));
  EXPECT_EQ(test::probe(con).cursor_row(), 2);
  EXPECT_EQ(test::probe(con).cursor_column(), 3 + static_cast<int>(text.size()));
}

// -32768 has no positive counterpart in 16 bits, so an implementation that negates the value in
// that type would go wrong here.
INSTANTIATE_TEST_SUITE_P(Values, PrintInteger,
                         testing::Values(IntegerCase{23, " 23 "}, IntegerCase{0, " 0 "},
                                         IntegerCase{-5, "-5 "}, IntegerCase{100, " 100 "},
                                         IntegerCase{32767, " 32767 "},
                                         IntegerCase{-32768, "-32768 "}),
                         test::PrintedName());

// The blanks count as cells of the text: at column 38 the digits alone would fit in the three
// cells left, yet the whole number moves to row 6.
TEST_F(Screen, PrintIntegerFitRuleCountsBothBlanks) {
  con.locate(3, 37);
  con.print_integer(23);  // four cells, four left
  EXPECT_TRUE(screen().reads(3, 37, " 23 ", 15));
  EXPECT_TRUE(cursor_at(3, 41));
  con.locate(5, 38);
  con.print_integer(23);  // three left
  EXPECT_TRUE(screen().reads(6, 1, " 23 ", 15));
  EXPECT_TRUE(cursor_at(6, 5));
}

// One blank belongs to the text and the other is the sign place of the number. Seven cells and
// four cells leave the cursor at column 12.
TEST_F(Screen, AgeLineHasTwoBlanksBeforeTheDigits) {
  con.locate(9, 1);
  con.print_text("At age ");
  con.print_integer(23);
  EXPECT_TRUE(screen().reads(9, 1, "At age  23 ", 15));
  EXPECT_TRUE(cursor_at(9, 12));
}

struct NumberCase {
  float value;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }

class PrintNumber : public testing::TestWithParam<NumberCase> {};

// Unlike print_integer, print_number ends the line, so the cursor is at column 1 of row 5 whatever
// the length of the number.
TEST_P(PrintNumber, WritesTheNumberFormThenANewline) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  con.locate(4, 2);
  con.print_number(GetParam().value);
  EXPECT_TRUE(ScreenReader(con).reads(4, 2, GetParam().text, 15));
  EXPECT_EQ(test::probe(con).cursor_row(), 5);
  EXPECT_EQ(test::probe(con).cursor_column(), 1);
}

// A fraction below 1 loses its leading zero, 10000000 switches to exponent form, and negative zero
// prints without its sign.
INSTANTIATE_TEST_SUITE_P(Values, PrintNumber,
                         testing::Values(NumberCase{246.0f, " 246 "}, NumberCase{-0.5f, "-.5 "},
                                         NumberCase{10000000.0f, " 1E+07 "},
                                         NumberCase{-0.0f, " 0 "}, NumberCase{12.5f, " 12.5 "}),
                         test::PrintedName());

// The newline counts from the row where the number landed: it moves to row 4 first, then the
// cursor goes to 5,1.
TEST_F(Screen, PrintNumberFollowsTheFitRule) {
  con.locate(3, 36);
  con.print_number(12.5f);  // " 12.5 " needs six cells, five left
  EXPECT_TRUE(screen().reads(4, 1, " 12.5 ", 15));
  EXPECT_TRUE(cursor_at(5, 1));
}

// ---------------------------------------------------------------- range checks and the two ends

struct RangeCase {
  // The name describes the call in test output, as a function object cannot be printed.
  const char* name;
  int mode;
  std::function<void(Console&)> call;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class AcceptedOperand : public testing::TestWithParam<RangeCase> {};

TEST_P(AcceptedOperand, DoesNotStop) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(GetParam().mode);
  EXPECT_NO_THROW(GetParam().call(con));
}

// Both ends of the accepted ranges: rows and columns start at 1, colours at 0. The last row can be
// addressed by locate even though it never scrolls.
INSTANTIATE_TEST_SUITE_P(
    InRange, AcceptedOperand,
    testing::Values(RangeCase{"locate 25,1 in 13", 13, [](Console& c) { c.locate(25, 1); }},
                    RangeCase{"locate 25,40 in 13", 13, [](Console& c) { c.locate(25, 40); }},
                    RangeCase{"locate 1,1 in 13", 13, [](Console& c) { c.locate(1, 1); }},
                    RangeCase{"locate 30,80 in 12", 12, [](Console& c) { c.locate(30, 80); }},
                    RangeCase{"colour 255 in 13", 13, [](Console& c) { c.set_color(255); }},
                    RangeCase{"colour 0 in 13", 13, [](Console& c) { c.set_color(0); }},
                    RangeCase{"colour 15 in 12", 12, [](Console& c) { c.set_color(15); }}),
    test::PrintedName());

// Not throwing is not enough, so this draws with the extreme values. The bottom right cell can be
// filled without a scroll, because the cursor just waits at column 41.
TEST_F(Screen, AcceptedOperandsTakeEffect) {
  con.locate(25, 40);
  con.set_color(255);
  con.print_text("*");
  EXPECT_TRUE(screen().reads(25, 40, "*", 255));
  EXPECT_TRUE(cursor_at(25, 41));
}

class RejectedOperand : public testing::TestWithParam<RangeCase> {};

TEST_P(RejectedOperand, MakesTheErrorStop) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(GetParam().mode);
  EXPECT_TRUE(test::ends_in_error_stop(con, port, [&] { GetParam().call(con); }));
}

// Values just outside the ranges: rows 1..25, columns 1..40 and colours 0..255 in mode 13, rows
// 1..30, columns 1..80 and colours 0..15 in mode 12. The limits depend on the current mode, so
// each case sets its own first.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, RejectedOperand,
    testing::Values(RangeCase{"locate 26,1 in 13", 13, [](Console& c) { c.locate(26, 1); }},
                    RangeCase{"locate 1,41 in 13", 13, [](Console& c) { c.locate(1, 41); }},
                    RangeCase{"locate 0,1 in 13", 13, [](Console& c) { c.locate(0, 1); }},
                    RangeCase{"locate 1,0 in 13", 13, [](Console& c) { c.locate(1, 0); }},
                    RangeCase{"locate -1,5 in 13", 13, [](Console& c) { c.locate(-1, 5); }},
                    RangeCase{"locate 31,1 in 12", 12, [](Console& c) { c.locate(31, 1); }},
                    RangeCase{"locate 30,81 in 12", 12, [](Console& c) { c.locate(30, 81); }},
                    RangeCase{"colour 256 in 13", 13, [](Console& c) { c.set_color(256); }},
                    RangeCase{"colour -1 in 13", 13, [](Console& c) { c.set_color(-1); }},
                    RangeCase{"colour 16 in 12", 12, [](Console& c) { c.set_color(16); }},
                    RangeCase{"colour -1 in 12", 12, [](Console& c) { c.set_color(-1); }}),
    test::PrintedName());

// The cursor stands at 3,8 when the bad colour comes, so the message has to start on row 4 to
// leave abc intact.
TEST_F(Screen, ErrorStopStartsOnANewLineAndLeavesTheScreenAboveIt) {
  con.locate(3, 5);
  con.print_text("abc");
  test::ErrorStopSeen seen;
  EXPECT_TRUE(test::ends_in_error_stop(
      con, port, [&] { con.set_color(300); }, &seen));
  // Stops the test if no screen was captured, since the next lines dereference it.
  ASSERT_TRUE(seen.screen);
  EXPECT_EQ(seen.message_row, 4);
  EXPECT_TRUE(ScreenReader(*seen.screen).reads(3, 5, "abc", 15));
}

// A message in the program's current colour would be black on black here, so the error stop must
// draw in another one.
TEST_F(Screen, ErrorStopIsReadableAfterColourZero) {
  con.set_color(0);
  test::ErrorStopSeen seen;
  EXPECT_TRUE(test::ends_in_error_stop(
      con, port, [&] { con.locate(26, 1); }, &seen));
  ASSERT_TRUE(seen.screen);
  EXPECT_NE(ScreenReader(*seen.screen).cell(seen.message_row, 1).color, 0);
}

// end_program leaves by throwing ProgramExit. The code starts at -1 so that a plain return fails
// the test instead of passing as 0, and the display must be back in text mode by the time the
// exception arrives.
TEST(EndProgram, EndsWithCodeZeroInTheTextDisplay) {
  for (int mode : {13, 12}) {
    HeadlessPort port;
    Console con(port);
    con.set_screen_mode(mode);
    con.print_line("bye");
    int code = -1;
    try {
      con.end_program();
    } catch (const ProgramExit& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 0) << mode;
    EXPECT_EQ(test::probe(con).mode(), DisplayMode::kText) << mode;
    EXPECT_EQ(port.keys_left(), 0u);
  }
}

}  // namespace
}  // namespace kazum
