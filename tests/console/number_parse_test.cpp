// The typed-line conversion, rule by rule, with the boundaries of each.
#include "console/number_parse.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

namespace kazum {
namespace {

using V = ParseVerdict;

struct Case {
  const char* line;
  ParseVerdict verdict;
  float value;  // checked only for kOk, exactly
};

// The quotes make blanks at either end of the line visible in a failure message.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ParseTable : public testing::TestWithParam<Case> {};

// The verdict is an ASSERT because a value means something only when the line was accepted. Values
// are compared exactly, since each line has one correctly rounded float.
TEST_P(ParseTable, GivesVerdictAndExactValue) {
  const Case& c = GetParam();
  const ParseResult r = parse_number_line(c.line);
  ASSERT_EQ(r.verdict, c.verdict);
  if (c.verdict == V::kOk) {
    EXPECT_EQ(r.value, c.value);
    // -0 and +0 compare equal, so the check above cannot tell them apart; only the sign bit can.
    EXPECT_FALSE(std::signbit(r.value) && r.value == 0.0f) << "zero is always +0";
  }
}

// One line for each main outcome: a plain number, an empty line, blanks inside, an exponent, hex,
// text that is not one number, and a number too large.
INSTANTIATE_TEST_SUITE_P(
    TypedLines, ParseTable,
    testing::Values(Case{"3", V::kOk, 3.0f}, Case{"", V::kOk, 0.0f}, Case{" 2 5 ", V::kOk, 25.0f},
                    Case{"-1.5E1", V::kOk, -15.0f}, Case{"&H1F", V::kOk, 31.0f},
                    Case{"3,4", V::kRedoFromStart, 0}, Case{"3x", V::kRedoFromStart, 0},
                    Case{"abc", V::kRedoFromStart, 0}, Case{"1E39", V::kOverflow, 0}),
    test::PrintedName());

// Blanks are dropped wherever they stand in a decimal number, even around the sign, point and
// exponent: "- 1 . 5 e - 1" is read as -1.5e-1. Tab, carriage return and line feed count as blanks
// too.
INSTANTIATE_TEST_SUITE_P(Blanks, ParseTable,
                         testing::Values(Case{"   7", V::kOk, 7.0f}, Case{"\t\n7", V::kOk, 7.0f},
                                         Case{"1 2", V::kOk, 12.0f},
                                         Case{"- 1 . 5 e - 1", V::kOk, -0.15f},
                                         Case{"1\t2\r3\n4", V::kOk, 1234.0f},
                                         Case{"12   ", V::kOk, 12.0f}, Case{"     ", V::kOk, 0.0f}),
                         test::PrintedName());

// D marks an exponent just as E does, in either case, and an exponent without digits counts as 0,
// so "1E" is 1. "0E99999999999" is 0 and no overflow: the digits have to be looked at before the
// exponent is judged. A second point, exponent or sign makes the line bad input.
INSTANTIATE_TEST_SUITE_P(
    DecimalForms, ParseTable,
    testing::Values(Case{".5", V::kOk, 0.5f}, Case{"5.", V::kOk, 5.0f},
                    Case{"-.5E-2", V::kOk, -0.005f}, Case{"+4", V::kOk, 4.0f},
                    Case{"1D3", V::kOk, 1000.0f}, Case{"1d3", V::kOk, 1000.0f},
                    Case{"1e+3", V::kOk, 1000.0f}, Case{"25E-1", V::kOk, 2.5f},
                    Case{"1E", V::kOk, 1.0f}, Case{"007", V::kOk, 7.0f}, Case{"0.1", V::kOk, 0.1f},
                    Case{"-0", V::kOk, 0.0f}, Case{"0E99999999999", V::kOk, 0.0f},
                    Case{"1.2.3", V::kRedoFromStart, 0}, Case{"1E2E3", V::kRedoFromStart, 0},
                    Case{"1E--2", V::kRedoFromStart, 0}, Case{"--1", V::kRedoFromStart, 0},
                    Case{"3 x", V::kRedoFromStart, 0}, Case{"1 2,", V::kRedoFromStart, 0}),
    test::PrintedName());

// A line without digits is 0, however much of a number's frame it has.
INSTANTIATE_TEST_SUITE_P(NoDigits, ParseTable,
                         testing::Values(Case{"+", V::kOk, 0.0f}, Case{"-", V::kOk, 0.0f},
                                         Case{".", V::kOk, 0.0f}, Case{"-.", V::kOk, 0.0f},
                                         Case{"E5", V::kOk, 0.0f}, Case{"&", V::kOk, 0.0f},
                                         Case{"&H", V::kOk, 0.0f}, Case{"&o", V::kOk, 0.0f},
                                         Case{". .", V::kRedoFromStart, 0},
                                         Case{"-+", V::kRedoFromStart, 0}),
                         test::PrintedName());

// Overflow is decided after rounding, on the value as a whole: E91 alone is far out of range, yet
// the zeros behind the point bring that line back to 1e38. At the small end there is no error. The
// smallest subnormal is about 1.4E-45 and half of it about 0.7E-45, so 1E-45 rounds up to it while
// 1E-46 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Range, ParseTable,
    testing::Values(
        Case{"3.4028235E38", V::kOk, FLT_MAX}, Case{"-3.4028235E38", V::kOk, -FLT_MAX},
        // Just below the midpoint between FLT_MAX and 2^128 still rounds down to FLT_MAX...
        Case{"3.4028235677973366E38", V::kOk, FLT_MAX},
        // ...the midpoint itself rounds to even, that is up, and so overflows.
        Case{"340282356779733661637539395458142568448", V::kOverflow, 0},
        Case{"3.4028236E38", V::kOverflow, 0}, Case{"-3.4028236E38", V::kOverflow, 0},
        Case{"1E38", V::kOk, 1e38f}, Case{"1E-45", V::kOk, 1e-45f},  // the smallest subnormal
        Case{"1E-46", V::kOk, 0.0f},                                 // rounds to zero: no error
        Case{"-1E-46", V::kOk, 0.0f}, Case{"1E-99999999", V::kOk, 0.0f},
        Case{"1E99999999", V::kOverflow, 0},
        Case{".00000000000000000000000000000000000000000000000000001E91", V::kOk, 1e38f},
        // 1 + 2^-24 (a tie between two floats) plus a tail of 1E-80 must round up; rounding
        // through double first would lose the tail and round the tie down to even.
        Case{"1.00000005960464477539062500000000000000000000000000000000000000000000000000000001"
             "E0",
             V::kOk, 1.00000012f},
        Case{"1.000000059604644775390625", V::kOk, 1.0f}),
    test::PrintedName());  // the exact tie rounds to even

// A bare & means octal: "&17" is 8 + 7 = 15. Blanks may stand before the & and after the digits
// but not between, unlike in decimal numbers, so "&H1 F" is refused. A float holds 24 bits, so
// 2^24 + 1 lies halfway between 16777216 and 16777218 and goes to the even one. One set bit far
// below breaks such a tie upward, so no digit may be dropped unseen.
INSTANTIATE_TEST_SUITE_P(
    HexAndOctal, ParseTable,
    testing::Values(Case{"&h1f", V::kOk, 31.0f}, Case{"&O17", V::kOk, 15.0f},
                    Case{"&17", V::kOk, 15.0f}, Case{"  &H10", V::kOk, 16.0f},
                    Case{"&H7FFF", V::kOk, 32767.0f},
                    // Whole numbers in their base, not 16-bit words.
                    Case{"&H8000", V::kOk, 32768.0f}, Case{"&HFFFF", V::kOk, 65535.0f},
                    Case{"&H0000FFFF", V::kOk, 65535.0f}, Case{"&O177777", V::kOk, 65535.0f},
                    Case{"&H10000", V::kOk, 65536.0f}, Case{"&O200000", V::kOk, 65536.0f},
                    Case{"&HFFFFFF", V::kOk, 16777215.0f},   // 24 bits: still exact
                    Case{"&H1000001", V::kOk, 16777216.0f},  // 2^24 + 1: a tie, to even
                    Case{"&H1000003", V::kOk, 16777220.0f},  // 2^24 + 3: a tie, to even (up)
                    Case{"&H1000002", V::kOk, 16777218.0f},  // exact
                    Case{"&H10000010000000001", V::kOk,
                         0x1.000002p64f},                            // just past a tie: rounds up
                    Case{"&H10000010000000000", V::kOk, 0x1.0p64f},  // the tie itself: to even
                    Case{"&O"
                         "7777777777"
                         "7777777777"
                         "7777777777"
                         "7777777777",
                         V::kOk, 0x1.0p120f},  // 2^120 - 1
                    Case{"&HFFFFFF"
                         "00000000000000000000000000",
                         V::kOk, 0x1.fffffep127f},  // the largest
                    Case{"&HFFFFFF8"
                         "0000000000000000000000000",
                         V::kOverflow, 0},  // rounds up past it
                    Case{"&H1"
                         "00000000000000000000000000000000",
                         V::kOverflow, 0},  // 2^128
                    Case{"&H000000000000000000000000000000000000001", V::kOk, 1.0f},
                    Case{"&H1F ", V::kOk, 31.0f}, Case{"&H1 F", V::kRedoFromStart, 0},
                    Case{"&H 1F", V::kRedoFromStart, 0}, Case{"& H1F", V::kRedoFromStart, 0},
                    Case{"&O8", V::kRedoFromStart, 0}, Case{"&18", V::kRedoFromStart, 0},
                    Case{"&HG", V::kRedoFromStart, 0}, Case{"&H1F.5", V::kRedoFromStart, 0},
                    Case{"-&H1F", V::kRedoFromStart, 0}, Case{"&X1", V::kRedoFromStart, 0}),
    test::PrintedName());

// A % wants a whole number from -32768 to 32767, and & a whole number without that limit; both
// refuse a point or an exponent, even in "1.%". The marks ! and # accept fractions. The verdicts
// have an order: "1E39x" is not one number and must be typed again, "1E39%" is a type mismatch,
// and only a well-formed 1E39 reports the overflow. Hex follows the same order, so past the range
// a % gives the mismatch and a & the overflow.
INSTANTIATE_TEST_SUITE_P(
    TypeMarks, ParseTable,
    testing::Values(Case{"2.5!", V::kOk, 2.5f}, Case{"2.5#", V::kOk, 2.5f},
                    Case{"1E3!", V::kOk, 1000.0f}, Case{"12%", V::kOk, 12.0f},
                    Case{"12% ", V::kOk, 12.0f}, Case{"32767%", V::kOk, 32767.0f},
                    Case{"32768%", V::kTypeMismatch, 0}, Case{"-32768%", V::kOk, -32768.0f},
                    Case{"-32769%", V::kTypeMismatch, 0}, Case{"0032767%", V::kOk, 32767.0f},
                    Case{"99999999999999999999999999999999999999999%", V::kTypeMismatch, 0},
                    Case{"1.5%", V::kTypeMismatch, 0}, Case{"1.%", V::kTypeMismatch, 0},
                    Case{"1E2%", V::kTypeMismatch, 0}, Case{"%", V::kOk, 0.0f},
                    Case{"100000&", V::kOk, 100000.0f}, Case{"1.5&", V::kTypeMismatch, 0},
                    Case{"1E2&", V::kTypeMismatch, 0},
                    Case{"1E39%", V::kTypeMismatch,
                         0},  // a misplaced mark ranks before the overflow
                    Case{"&H1F%", V::kOk, 31.0f}, Case{"&H7FFF%", V::kOk, 32767.0f},
                    Case{"&H8000%", V::kTypeMismatch, 0},  // past 32767: does not fit in 16 bits
                    Case{"&HFFFF%", V::kTypeMismatch, 0}, Case{"&HFFFF&", V::kOk, 65535.0f},
                    Case{"&H10000&", V::kOk, 65536.0f}, Case{"&H1F!", V::kOk, 31.0f},
                    Case{"&H10000%", V::kTypeMismatch, 0},
                    Case{"&H1"
                         "00000000000000000000000000000000&",
                         V::kOverflow, 0},
                    Case{"&H1"
                         "00000000000000000000000000000000%",
                         V::kTypeMismatch, 0},           // before Overflow
                    Case{"12 %", V::kRedoFromStart, 0},  // a mark must touch its number
                    Case{"12%%", V::kRedoFromStart, 0}, Case{"12%3", V::kRedoFromStart, 0},
                    Case{"1.5%x", V::kRedoFromStart, 0},  // not one number ranks first
                    Case{"1E39x", V::kRedoFromStart, 0}, Case{"&H1F %", V::kRedoFromStart, 0}),
    test::PrintedName());

// The editor's longest line: 255 codes.
TEST(ParseLongLine, TwoHundredFiftyFiveDigitsRoundOnce) {
  // A number of about 1.1E254, beyond the float range by its digit count alone.
  const std::string ones(255, '1');
  EXPECT_EQ(parse_number_line(ones).verdict, V::kOverflow);

  // One point, 253 zeros and the 1 make 255 codes. The only digit that counts comes last, so the
  // whole line has to be read.
  std::string small = "." + std::string(253, '0') + "1";  // 1E-254
  EXPECT_EQ(parse_number_line(small).verdict, V::kOk);
  EXPECT_EQ(parse_number_line(small).value, 0.0f);

  // 1 followed by 249 zeros, scaled back by E-249: 255 codes in all.
  std::string big_then_scaled = "1" + std::string(249, '0') + "E-249";
  ASSERT_EQ(big_then_scaled.size(), 255u);
  // The digits alone mean 1E249, far too large for a float, and only the exponent brings them back
  // to 1. An overflow reported before the exponent is applied would be wrong here.
  EXPECT_EQ(parse_number_line(big_then_scaled).verdict, V::kOk);
  EXPECT_EQ(parse_number_line(big_then_scaled).value, 1.0f);

  // 0.333... to 254 places is 1/3 rounded to binary32.
  std::string third = "." + std::string(254, '3');
  // The 254 threes are slightly less than 1/3, but by far less than half the gap between floats,
  // so both round to the same one.
  EXPECT_EQ(parse_number_line(third).value, 1.0f / 3.0f);

  // Blanks use up codes of the line but no digits: 250 of them leave the 42 unchanged.
  std::string padded = std::string(250, ' ') + "42";
  EXPECT_EQ(parse_number_line(padded).value, 42.0f);
}

TEST(ParseLongLine, TwoHundredFiftyFiveHexOrOctalDigits) {
  // 253 hex digits of F are 1012 bits and 253 octal sevens are 759 bits, both far past the 128
  // where the range ends. With the two-character prefix each line has 255 codes.
  EXPECT_EQ(parse_number_line("&H" + std::string(253, 'F')).verdict, V::kOverflow);
  EXPECT_EQ(parse_number_line("&O" + std::string(253, '7')).verdict, V::kOverflow);
  // The same length with zeros in front is just 1, so the size must be judged from the first digit
  // that is not zero.
  const ParseResult ones = parse_number_line("&H" + std::string(252, '0') + "1");
  ASSERT_EQ(ones.verdict, V::kOk);
  EXPECT_EQ(ones.value, 1.0f);
}

// Every binary32 written with nine significant digits reads back as itself.
TEST(ParseRoundTrip, NineDigitsGiveTheSameFloat) {
  // The samples cover subnormals, the smallest normal float, the largest one and a negative value.
  // 16777217 has no float of its own and is stored as 16777216, which is then what has to come
  // back.
  const float samples[] = {1.0f,        0.1f,    3.14159274f, 1e-38f,         1e-45f,
                           16777217.0f, FLT_MAX, -123.456f,   6.02214076e23f, 1.17549435e-38f};
  for (float f : samples) {
    char text[32];
    // The widening to double is exact, so the digits describe the float itself. The format writes
    // one digit before the point and nine after it, as in -1.234560013E+02, which fits easily in
    // 32 characters.
    std::snprintf(text, sizeof text, "%.9E", static_cast<double>(f));
    const ParseResult r = parse_number_line(text);
    ASSERT_EQ(r.verdict, V::kOk) << text;
    // Equality is exact: coming back as a neighbouring float would be a rounding error in the
    // parser.
    EXPECT_EQ(r.value, f) << text;
  }
}

}  // namespace
}  // namespace kazum
