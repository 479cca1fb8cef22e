// input_number as the player sees it: the prompt, the edited line, the cursor while waiting, the
// messages after bad input, and the *Break* stop.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/error_stop_check.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/keys.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using test::kBackspace;
using test::kCtrlC;
using test::kCtrlEnd;
using test::kCtrlLeft;
using test::kCtrlRight;
using test::kDelete;
using test::kEnd;
using test::kEnter;
using test::kEscape;
using test::kF1;
using test::kHome;
using test::kInsert;
using test::kLeft;
using test::kRight;
using test::kTab;
using test::kUp;

using test::ScreenReader;

// Eight characters, so a prompt written from column 1 leaves the editing to start in column 9.
constexpr char kPrompt[] = "Select: ";
constexpr int kRow = 8;

// A key script: text as ordinary keys, with named keys in between.
struct Keys {
  // Both builders return the object itself so that calls can be chained. The tables end each chain
  // with .keys, which copies the list out before the temporary object is gone.
  std::vector<Key> keys;
  Keys& text(std::string_view s) {
    // The cast comes first so that a code above 127 stays positive where char is signed.
    for (char c : s) keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
    return *this;
  }
  Keys& key(Key k) {
    keys.push_back(k);
    return *this;
  }
};

// GoogleTest puts this name into the test's own name, so it must be unique within its table and
// use only letters, digits and underscores.
template <class T>
std::string case_name(const testing::TestParamInfo<T>& p) {
  return p.param.name;
}

class LineEditorTest : public testing::Test {
 protected:
  // Mode 13 gives the tests a screen 40 columns wide, and the row and wrap arithmetic below relies
  // on that width. As in any fixture, port must be declared before con, which is built on it.
  LineEditorTest() {
    con.set_screen_mode(13);
    con.locate(kRow, 1);
  }
  void script(const std::vector<Key>& keys) {
    for (Key k : keys) port.script(k);
  }
  float input() { return con.input_number(kPrompt); }
  ScreenReader screen() const { return ScreenReader(con); }

  HeadlessPort port;
  Console con{port};
};

// ---------------------------------------------------------------- the typed-line table

struct TypedLine {
  const char* name;
  // Written without Enter, which the test adds.
  std::string typed;
  std::optional<float> value;  // nullopt: bad input, then "7" is typed and must come back
  const char* message;         // "" or the message before "Redo from start"
};

void PrintTo(const TypedLine& t, std::ostream* os) { *os << t.name; }

class TypedLineTest : public LineEditorTest, public testing::WithParamInterface<TypedLine> {};

TEST_P(TypedLineTest, ReturnsTheNumberOrRedoesFromStart) {
  const TypedLine& t = GetParam();
  // All keys are scripted before the input starts, because the call returns only once the whole
  // exchange is over.
  port.script_text(t.typed + "\r");
  // Bad input brings the prompt back, so a good answer has to be ready behind the bad one.
  if (!t.value) port.script_text("7\r");
  const float got = input();

  const ScreenReader s = screen();
  // The typed line must still stand on its row after Enter, whether or not it was accepted.
  EXPECT_TRUE(s.reads(kRow, 1, kPrompt + t.typed, 15));
  if (t.value) {
    EXPECT_EQ(got, *t.value);
    EXPECT_EQ(test::probe(con).cursor_row(), kRow + 1);
    EXPECT_EQ(test::probe(con).cursor_column(), 1);
    return;
  }
  EXPECT_EQ(got, 7.0f);
  // The typed row, an empty row, [the message,] "Redo from start", the prompt again.
  int row = kRow + 1;
  EXPECT_TRUE(s.reads(row++, 1, std::string(40, ' '), 15));
  // With 1E39 the rows run: 8 the typed line, 9 empty, 10 "Overflow", 11 "Redo from start", 12 the
  // new prompt, and the cursor ends on 13. With 3x no message is printed, so everything after the
  // empty row moves up by one.
  if (*t.message) {
    EXPECT_TRUE(s.reads(row++, 1, std::string(t.message) + "  ", 15));
  }
  EXPECT_TRUE(s.reads(row++, 1, "Redo from start ", 15));
  EXPECT_TRUE(s.reads(row, 1, "Select: 7 ", 15));
  EXPECT_EQ(test::probe(con).cursor_row(), row + 1);
}

// An empty line is a valid 0, not bad input, and blanks between digits are dropped, so " 2 5 " is
// 25. Only Overflow and Type mismatch have a message of their own; a line that is not one number
// gets just "Redo from start".
INSTANTIATE_TEST_SUITE_P(
    TypedLines, TypedLineTest,
    testing::Values(TypedLine{"Three", "3", 3.0f, ""}, TypedLine{"Empty", "", 0.0f, ""},
                    TypedLine{"BlanksAround", " 2 5 ", 25.0f, ""},
                    TypedLine{"NegativeExponent", "-1.5E1", -15.0f, ""},
                    TypedLine{"Hex", "&H1F", 31.0f, ""},
                    TypedLine{"HexPast16Bits", "&H10000", 65536.0f, ""},
                    TypedLine{"HexAllOnes", "&HFFFF", 65535.0f, ""},
                    TypedLine{"Comma", "3,4", std::nullopt, ""},
                    TypedLine{"TrailingLetter", "3x", std::nullopt, ""},
                    TypedLine{"Letters", "abc", std::nullopt, ""},
                    TypedLine{"TooLarge", "1E39", std::nullopt, "Overflow"},
                    TypedLine{"MisplacedMark", "1.5%", std::nullopt, "Type mismatch"}),
    case_name<TypedLine>);

// ---------------------------------------------------------------- editing keys

struct Edit {
  const char* name;
  std::vector<Key> keys;  // Enter is added
  // The blanks at the end matter: they prove that cells freed by a deletion were wiped, as in "23
  // " after one digit of 123 is deleted.
  const char* shown;      // the line on the screen after the prompt, trailing cells included
  float value;
  // Total for the whole script, Enter included.
  int beeps;
};

void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

// Word moves, traced: after "12 34 56" the cursor stands past the 6; one Ctrl+Left goes to the 5,
// the next to the 3, and a 9 typed there gives "12 94 56", read as 129456. From Home in "12 34",
// one Ctrl+Right reaches the 3 and a second goes past the end, so a 5 is appended: 12345.
class EditTest : public LineEditorTest, public testing::WithParamInterface<Edit> {};

// The value comes from the whole line, not from the part before the cursor. In HomeOverwrites,
// Enter is pressed with the cursor on the 2, and the result is still 52.
TEST_P(EditTest, LeavesTheLineAndValue) {
  const Edit& e = GetParam();
  script(e.keys);
  port.script(kEnter);
  EXPECT_EQ(input(), e.value);
  EXPECT_TRUE(screen().reads(kRow, 9, e.shown, 15));
  EXPECT_EQ(port.beeps, e.beeps);
}

// Typing overwrites until Insert is pressed: 12, Home, 5 gives 52, with Insert 512. Right at the
// end adds a blank, so 1, Right, 2 stands as "1 2" and reads as 12. Tab also writes blanks: after
// a 1 it fills seven cells and the 2 lands in the ninth, and from Home over 123456789 it wipes
// eight digits and leaves the 9. In UpBeeps, Up and the codes 7 and 12 each beep once and leave
// the line alone, while function keys are ignored silently.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditTest,
    testing::Values(
        Edit{"HomeOverwrites", Keys().text("12").key(kHome).text("5").keys, "52  ", 52, 0},
        Edit{"InsertInserts", Keys().text("12").key(kHome).key(kInsert).text("5").keys, "512 ", 512,
             0},
        Edit{"HomeEndsInsertMode", Keys().text("12").key(kInsert).key(kHome).text("5").keys, "52  ",
             52, 0},
        Edit{"EndGoesToTheEnd", Keys().text("12").key(kHome).key(kEnd).text("3").keys, "123 ", 123,
             0},
        Edit{"CtrlKAndCtrlN",
             Keys()
                 .text("12")
                 .key(Key::character(11))
                 .text("5")
                 .key(Key::character(14))
                 .text("6")
                 .keys,
             "526 ", 526, 0},
        Edit{"LeftAtStartStays", Keys().text("1").key(kLeft).key(kLeft).text("2").keys, "2  ", 2,
             0},
        Edit{"RightAtEndAddsBlank", Keys().text("1").key(kRight).text("2").keys, "1 2 ", 12, 0},
        Edit{"RightMovesOver", Keys().text("123").key(kHome).key(kRight).text("9").keys, "193 ",
             193, 0},
        Edit{"BackspaceDeletesBefore", Keys().text("123").key(kLeft).key(kBackspace).keys, "13  ",
             13, 0},
        Edit{"BackspaceAtStartDeletesUnder", Keys().text("123").key(kHome).key(kBackspace).keys,
             "23  ", 23, 0},
        Edit{"BackspaceKeepsInsertMode",
             Keys().text("123").key(kLeft).key(kInsert).key(kBackspace).text("9").keys, "193 ", 193,
             0},
        Edit{"DeleteUnderCursor", Keys().text("123").key(kHome).key(kDelete).keys, "23  ", 23, 0},
        Edit{"DeleteAtEndDoesNothing", Keys().text("123").key(kDelete).keys, "123 ", 123, 0},
        Edit{"TabToNextStop", Keys().text("1").key(kTab).text("2").keys, "1       2 ", 12, 0},
        Edit{"TabOverwritesLikeTyping", Keys().text("123456789").key(kHome).key(kTab).keys,
             "        9 ", 9, 0},
        Edit{"EscapeEmptiesTheLine", Keys().text("123").key(kEscape).text("4").keys, "4   ", 4, 0},
        Edit{"CtrlUEmptiesTheLine", Keys().text("123").key(Key::character(21)).keys, "    ", 0, 0},
        Edit{"CtrlEndCutsTheRest", Keys().text("1234").key(kLeft).key(kLeft).key(kCtrlEnd).keys,
             "12   ", 12, 0},
        Edit{"CtrlEndEndsInsertMode",
             Keys()
                 .text("1234")
                 .key(kLeft)
                 .key(kLeft)
                 .key(kInsert)
                 .key(kCtrlEnd)
                 .text("5")
                 .key(kHome)
                 .text("9")
                 .keys,
             "925  ", 925, 0},
        Edit{"WordLeft", Keys().text("12 34 56").key(kCtrlLeft).key(kCtrlLeft).text("9").keys,
             "12 94 56 ", 129456, 0},
        Edit{"WordLeftToTheStart",
             Keys().text("12 34 56").key(kCtrlLeft).key(kCtrlLeft).key(kCtrlLeft).text("9").keys,
             "92 34 56 ", 923456, 0},
        Edit{"WordLeftOverLeadingBlanks",
             Keys().text("  12").key(kCtrlLeft).key(kCtrlLeft).text("9").keys, "9 12 ", 912, 0},
        Edit{"WordLeftByCtrlB", Keys().text("12 34").key(Key::character(2)).text("9").keys,
             "12 94 ", 1294, 0},
        Edit{"WordRight", Keys().text("12 34").key(kHome).key(kCtrlRight).text("7").keys, "12 74 ",
             1274, 0},
        Edit{"WordRightPastTheLast",
             Keys().text("12 34").key(kHome).key(kCtrlRight).key(kCtrlRight).text("5").keys,
             "12 345 ", 12345, 0},
        Edit{
            "UpBeeps",
            Keys().text("1").key(kUp).key(Key::character(7)).key(Key::character(12)).text("2").keys,
            "12 ", 12, 3},
        Edit{"AltLetterBeeps", Keys().text("1").key(Key::extended(*scan::alt_letter('x'))).keys,
             "1 ", 1, 1},
        Edit{"FunctionKeysDoNothing",
             Keys().text("1").key(kF1).key(Key::extended(scan::kF12)).text("2").keys, "12 ", 12, 0},
        Edit{"CtrlJEndsInsertMode",
             Keys().text("12").key(kHome).key(kInsert).key(Key::character(10)).text("5").keys,
             "52 ", 52, 0},
        // Insert mode: Left, Right and the word moves end it; Delete and Tab keep it.
        Edit{"LeftEndsInsertMode", Keys().text("123").key(kInsert).key(kLeft).text("9").keys,
             "129 ", 129, 0},
        Edit{"RightEndsInsertMode",
             Keys().text("123").key(kHome).key(kInsert).key(kRight).text("9").keys, "193 ", 193, 0},
        Edit{"WordLeftEndsInsertMode",
             Keys().text("12 34").key(kInsert).key(kCtrlLeft).text("9").keys, "12 94 ", 1294, 0},
        Edit{"WordRightEndsInsertMode",
             Keys().text("12 34").key(kHome).key(kInsert).key(kCtrlRight).text("9").keys, "12 94 ",
             1294, 0},
        Edit{"DeleteKeepsInsertMode",
             Keys().text("123").key(kHome).key(kInsert).key(kDelete).text("9").keys, "923 ", 923,
             0},
        Edit{"TabKeepsInsertMode",
             Keys().text("1").key(kHome).key(kInsert).key(kTab).text("2").keys, "        21 ", 21,
             0},
        Edit{"CtrlTAndCodeZeroDoNothing",
             Keys().text("1").key(Key::character(20)).key(Key::character(0)).text("2").keys, "12 ",
             12, 0}),
    case_name<Edit>);

// Codes 1 and 26 have no editing role, so they enter the line like letters. They are not part of a
// number, which makes the line bad input and calls for the second answer, 0.
TEST_F(LineEditorTest, ControlCodesAreTypedAsGlyphs) {
  port.script({Key::character(1), Key::character(26), kEnter});
  port.script_text("0\r");
  EXPECT_EQ(input(), 0.0f);
  EXPECT_TRUE(screen().reads(kRow, 1, "Select: \x01\x1a", 15));
  EXPECT_TRUE(screen().reads(kRow + 2, 1, "Redo from start", 15));
}

// 254 blanks and the 7 make 255 codes, so the 8 is refused. Insert mode cannot get round the
// limit: the 9 at the start is refused too, and nothing is pushed off the end. Backspace then
// removes the 7, which leaves room for the 6.
TEST_F(LineEditorTest, LineStopsAt255WithABeep) {
  port.script_text(std::string(254, ' ') + "7" + "8");  // the 256th code is refused
  port.script({kHome, kInsert, Key::character('9'), kEnd, kBackspace, Key::character('6'), kEnter});
  EXPECT_EQ(input(), 6.0f);
  EXPECT_EQ(port.beeps, 2);  // the "8" appended, the "9" inserted
  // 8 cells of prompt and 255 of line: rows 8 to 14, the last cell at row 14 column 23.
  const ScreenReader s = screen();
  // The prompt and the line take 8 + 255 = 263 cells, that is six full rows of 40 and 23 more.
  // Read from column 20, the 6 is therefore the fourth cell, in column 23, with a blank after it.
  EXPECT_TRUE(s.reads(14, 20, "   6 ", 15));
  EXPECT_TRUE(s.reads(kRow, 1, "Select:          ", 15));
}

// ---------------------------------------------------------------- where the line goes

TEST_F(LineEditorTest, PromptInThePendingColumnStartsTheLineBelow) {
  con.locate(kRow, 33);  // "Select: " fills columns 33..40
  port.script_text("42\r");
  EXPECT_EQ(input(), 42.0f);
  EXPECT_TRUE(screen().reads(kRow, 33, kPrompt, 15));
  // The line starts right at column 1 of the next row: no row is skipped and no digit lands on the
  // filled one.
  EXPECT_TRUE(screen().reads(kRow + 1, 1, "42 ", 15));
}

TEST_F(LineEditorTest, PromptIsWrittenWithoutTheFitRule) {
  con.locate(kRow, 36);  // five cells left: the prompt wraps after "Selec"
  port.script_text("1\r");
  EXPECT_EQ(input(), 1.0f);
  EXPECT_TRUE(screen().reads(kRow, 36, "Selec", 15));
  // The prompt is split where the row ends instead of moving down whole. Its rest takes columns 1
  // to 3, and the typed 1 follows in column 4.
  EXPECT_TRUE(screen().reads(kRow + 1, 1, "t: 1 ", 15));
}

TEST_F(LineEditorTest, LongLineWrapsAndShiftsAcrossRows) {
  // 32 codes fill row 8 after the prompt; the 33rd goes to row 9, column 1.
  const std::string digits = "12345678901234567890123456789012";
  port.script_text(digits + "3");
  port.script({kHome, kInsert, Key::character('9'), kEnter});
  // 34 digits, about 9.1E33, still fit the float range, so the line is accepted and only rounded.
  EXPECT_EQ(input(), 9123456789012345678901234567890123.0f);
  const ScreenReader s = screen();
  // The inserted 9 pushes every code one cell on: the 2 that ended row 8 moves to row 9, column 1,
  // in front of the 3.
  EXPECT_TRUE(s.reads(kRow, 9, "91234567890123456789012345678901", 15));
  EXPECT_TRUE(s.reads(kRow + 1, 1, "23 ", 15));
}

TEST_F(LineEditorTest, CellsThatFallFreeOnTheNextRowAreBlanked) {
  port.script_text(
      "12345678901234567890123456789012"
      "34");
  // 34 codes put two on the next row. Three deletions leave 31, which end in column 39 of row 8,
  // so both cells below and the last cell of row 8 have to be wiped.
  port.script({kHome, kDelete, kDelete, kDelete, kEnter});
  input();
  const ScreenReader s = screen();
  EXPECT_TRUE(s.reads(kRow, 9, "4567890123456789012345678901234 ", 15));
  EXPECT_TRUE(s.cell_black(kRow + 1, 1));
  EXPECT_TRUE(s.cell_black(kRow + 1, 2));
}

TEST_F(LineEditorTest, LineAtTheBottomScrollsAndKeepsItsPlace) {
  // The text on row 25 is there to show that the scroll leaves this row alone: rows up to 24 move,
  // the bottom one stays.
  con.locate(25, 1);
  con.print_text("last row");
  con.locate(24, 1);
  const std::string digits = "12345678901234567890123456789012";
  port.script_text(digits + "345");  // the 33rd code scrolls the screen up one row
  port.script({kHome, kInsert, Key::character('9'), kEnter});  // and rewrites both rows
  input();
  // Enter's newline from row 23 (the cursor stood on the line's first row) lands on row 24.
  const ScreenReader s = screen();
  // The scroll took the start of the line from row 24 to row 23. The editor has to follow it, or
  // inserting the 9 at Home would redraw the line one row too low.
  EXPECT_TRUE(s.reads(23, 1, "Select: 91234567890123456789012345678901", 15)) << s.dump();
  EXPECT_TRUE(s.reads(24, 1, "2345 ", 15));
  EXPECT_TRUE(s.reads(25, 1, "last row", 15));
  // The newline goes down from the cursor, not from the end of the line, so it ends on the row
  // that holds the line's tail and causes no second scroll.
  EXPECT_EQ(test::probe(con).cursor_row(), 24);
}

// Home puts the cursor on the first digit, and Enter must neither cut the line there nor leave the
// cursor in that column.
TEST_F(LineEditorTest, EnterMakesItsNewlineFromTheCursor) {
  port.script_text("12");
  port.script({kHome, kEnter});
  EXPECT_EQ(input(), 12.0f);
  EXPECT_EQ(test::probe(con).cursor_row(), kRow + 1);
  EXPECT_EQ(test::probe(con).cursor_column(), 1);
}

// Row 8 holds the refused line, row 9 is empty, row 10 has the message and row 11 the second
// prompt. All the text, typed or printed, keeps the colour that was set before the call.
TEST_F(LineEditorTest, TextIsWrittenInTheCurrentColour) {
  con.set_color(44);
  port.script_text("abc\r5\r");
  EXPECT_EQ(input(), 5.0f);
  const ScreenReader s = screen();
  EXPECT_TRUE(s.reads(kRow, 1, "Select: abc", 44));
  EXPECT_TRUE(s.reads(kRow + 2, 1, "Redo from start", 44));
  EXPECT_TRUE(s.reads(kRow + 3, 1, "Select: 5", 44));
}

// ---------------------------------------------------------------- the cursor

// Records the screen at every wait for a key.
class CursorTest : public LineEditorTest {
 protected:
  CursorTest() {
    // Each entry is the screen as it stood before one key was delivered: frames[0] before the
    // first key, frames[1] after it had been handled, and so on.
    port.on_quiet = [this] { frames.emplace_back(con); };
  }
  std::vector<ScreenReader> frames;
};

TEST_F(CursorTest, ShownAtTheEditingCellWhileWaiting) {
  con.set_color(12);
  port.script({kInsert, Key::character('1'), kEnter});
  input();
  // Three keys mean at least three waits. The ASSERT keeps the indexing below inside the vector.
  ASSERT_GE(frames.size(), 3u);
  // The prompt at row 8, column 1 leaves editing at row 8, column 9: a whole cell in colour 12.
  EXPECT_EQ(frames[0].cell(kRow, 9).code, 219);
  EXPECT_EQ(frames[0].cell(kRow, 9).color, 12);
  EXPECT_TRUE(frames[0].reads(kRow, 1, kPrompt, 12));
  // Insert mode: pixel rows 4 to 7 only.
  EXPECT_EQ(frames[1].cell(kRow, 9).code, 220);
  EXPECT_EQ(frames[1].cell(kRow, 9).color, 12);
  // After typing, the cursor moved on and the typed code stands clean.
  EXPECT_TRUE(frames[2].reads(kRow, 9, "1", 12));
  // Insert mode is still on after a typed code, so the half-height cursor comes back one cell
  // further on.
  EXPECT_EQ(frames[2].cell(kRow, 10).code, 220);
}

TEST_F(CursorTest, ExclusiveOrOverACharacter) {
  port.script_text("5");
  port.script({kLeft, kEnter});
  input();
  // frames[0] is the empty line, frames[1] has the 5 with the cursor behind it, and frames[2] has
  // the cursor back over the 5.
  ASSERT_GE(frames.size(), 3u);
  // Over the "5" in colour 15: glyph pixels become 0, the rest 15.
  const Frame& f = frames[2].frame();
  // The 5 is in column 9 of row 8. Eight cells of 8 pixels lie to its left, so it starts at pixel
  // 64, and seven rows above it put its top at pixel 56.
  const int x0 = 8 * 8;
  const int y0 = 8 * (kRow - 1);
  const Frame& clean = frames[1].frame();  // the 5 before the cursor came back over it
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const auto i = static_cast<std::size_t>((y0 + y) * 320 + x0 + x);
      // For a glyph pixel 15 ^ 15 is 0, for the background 0 ^ 15 is 15. The same step done twice
      // restores the cell, so the character does not have to be saved.
      ASSERT_EQ(f.pixels[i], clean.pixels[i] ^ 15) << "pixel " << x << "," << y;
    }
  }
}

// The prompt starts at column 1 of row 3, so both cursor shapes are read at column 9, first in
// overwrite mode and then after Insert.
TEST_F(CursorTest, ModeTwelveInsertCursorIsTheLowerHalfBlockGlyph) {
  con.set_screen_mode(12);
  con.locate(3, 1);
  port.script({kInsert, kEnter});
  input();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].cell(3, 9).code, 219);
  EXPECT_EQ(frames[1].cell(3, 9).code, 220);
  EXPECT_EQ(frames[1].cell(3, 9).color, 15);
}

TEST_F(CursorTest, LeavesNoTrace) {
  port.script_text("12");
  // The cursor changes its shape, crosses both digits and is left in the middle of the line, so a
  // cell that was not restored at any of these steps would remain visible.
  port.script({kLeft, kInsert, kHome, kRight, kEnter});
  input();
  // The same screen drawn by plain text output on a second console.
  HeadlessPort other_port;
  Console other(other_port);
  other.set_screen_mode(13);
  other.locate(kRow, 1);
  other.print_line("Select: 12");
  Frame mine;
  Frame expected;
  con.copy_frame(mine);
  other.copy_frame(expected);
  // Whole screens are compared pixel by pixel, so a leftover anywhere counts, not only one on the
  // edited line.
  EXPECT_EQ(mine.pixels, expected.pixels) << ScreenReader(con).dump();
  EXPECT_EQ(frames.size(), 7u);  // the cursor was shown at each of the seven waits
}

// ---------------------------------------------------------------- *Break*

struct BreakCase {
  const char* name;
  // Only the keys up to the stop; the test adds the one that ends the final wait.
  std::vector<Key> keys;
};

void PrintTo(const BreakCase& b, std::ostream* os) { *os << b.name; }

class BreakTest : public LineEditorTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, StopsAtTheEndOfTheLineWithExitCodeZero) {
  script(GetParam().keys);
  port.script(Key::character('q'));  // the key the error stop waits for
  // The screen can be read only while the error stop pauses, because the display is back in text
  // mode by the time the exception arrives. It is optional since nothing fills it if no pause
  // happens.
  std::optional<ScreenReader> at_pause;
  std::vector<Nanos> pauses;
  port.on_sleep = [&](Nanos d) {
    at_pause.emplace(con);
    pauses.push_back(d);
  };
  // The stop leaves input_number by an exception, so a normal return is the failure here.
  try {
    input();
    FAIL() << "input_number returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  ASSERT_TRUE(at_pause.has_value());
  // *Break* comes after the whole line even when the cursor stood on the 1, so the typed text is
  // never overwritten.
  EXPECT_TRUE(at_pause->reads(kRow, 1, "Select: 123*Break* ", 15));
  EXPECT_TRUE(at_pause->reads(kRow + 1, 1, "Hit any key to return to system ", 15));
  // Comparing the whole list demands exactly one pause, of exactly this length.
  EXPECT_EQ(pauses, std::vector<Nanos>{test::kErrorStopPause});
  // The q was taken, so the stop did wait for a key and did not end with the pause alone.
  EXPECT_EQ(port.keys_left(), 0u);
  EXPECT_EQ(test::probe(con).mode(), DisplayMode::kText);
}

// Ctrl+C arrives as an ordinary scripted key and Ctrl+Break as the separate Break key; both must
// lead to the same stop.
INSTANTIATE_TEST_SUITE_P(
    Keys, BreakTest,
    testing::Values(BreakCase{"CtrlC", Keys().text("123").key(kCtrlC).keys},
                    BreakCase{"CtrlBreak", Keys().text("123").key(Key::break_key()).keys},
                    BreakCase{"CursorAtStart", Keys().text("123").key(kHome).key(kCtrlC).keys}),
    case_name<BreakCase>);

}  // namespace
}  // namespace kazum
