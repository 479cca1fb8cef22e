#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace kazum {
namespace {

TEST(Cp437, EveryDrawnCodeRoundTripsThroughUnicode) {
  std::set<char32_t> seen;
  for (int code = 1; code <= 254; ++code) {
    if (code == 32) continue;
    const char32_t c = kCp437ToUnicode[static_cast<unsigned>(code)];
    EXPECT_TRUE(seen.insert(c).second) << "code " << code << " shares its character";
    EXPECT_EQ(unicode_to_cp437(c), std::optional<std::uint8_t>(code)) << "code " << code;
  }
}

TEST(Cp437, BlankCodes) {
  EXPECT_EQ(kCp437ToUnicode[0], U' ');
  EXPECT_EQ(kCp437ToUnicode[32], U' ');
  EXPECT_EQ(kCp437ToUnicode[255], U'\u00A0');
  EXPECT_EQ(unicode_to_cp437(U' '), 32);  // the blank is the ordinary space, not code 0
  EXPECT_EQ(unicode_to_cp437(U'\0'), 0);
  EXPECT_EQ(unicode_to_cp437(U'\u00A0'), 255);
}

TEST(Cp437, FixedPoints) {
  struct Point {
    std::uint8_t code;
    char32_t unicode;
  };
  constexpr Point kPoints[] = {
      {1, U'☺'},   {13, U'♪'},  {27, U'←'},  {31, U'▼'},  {65, U'A'},  {127, U'⌂'},
      {128, U'Ç'}, {174, U'«'}, {175, U'»'}, {179, U'│'}, {191, U'┐'}, {192, U'└'},
      {193, U'┴'}, {196, U'─'}, {197, U'┼'}, {217, U'┘'}, {218, U'┌'}, {219, U'█'},
      {220, U'▄'}, {225, U'ß'}, {230, U'µ'}, {254, U'■'},
  };
  for (const Point& p : kPoints) {
    EXPECT_EQ(kCp437ToUnicode[p.code], p.unicode) << "code " << int{p.code};
    EXPECT_EQ(unicode_to_cp437(p.unicode), p.code) << "code " << int{p.code};
  }
  EXPECT_EQ(unicode_to_cp437(U'\u007F'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
}

TEST(Cp437, Utf8Conversions) {
  EXPECT_EQ(cp437_to_utf8("\xDA\xC4\xBF A\xAE\xAF"), "┌─┐ A«»");
  EXPECT_EQ(utf8_to_cp437("┌─┐ A«»"), "\xDA\xC4\xBF A\xAE\xAF");
  EXPECT_EQ(cp437_to_utf8(std::string("\x00\x01\xFF", 3)), " ☺\u00A0");
  // Characters without a code, and malformed UTF-8, become '?' one for one.
  EXPECT_EQ(utf8_to_cp437("a€b😀c"), "a?b?c");
  EXPECT_EQ(utf8_to_cp437("a\xC4"), "a?");          // truncated
  EXPECT_EQ(utf8_to_cp437("\xC1\x81x"), "??x");     // overlong 'A'
  EXPECT_EQ(utf8_to_cp437("\xED\xA0\x80"), "???");  // surrogate
  EXPECT_EQ(utf8_to_cp437(std::string("\x00", 1)), std::string("\x00", 1));
  std::string all;
  for (int code = 1; code < 256; ++code) {
    if (code != 32) all.push_back(static_cast<char>(code));
  }
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

// The one decoder every edge uses: a character and its length, or nothing after one byte.
TEST(Cp437, DecodeUtf8StepsOverEachCharacterOrOneBadByte) {
  struct Case {
    const char* bytes;
    std::optional<char32_t> want;
    std::size_t advance;
  };
  const Case kCases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x94\x8C", U'\u250C', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"\x80", std::nullopt, 1},              // a continuation byte alone
      {"\xC0\x80", std::nullopt, 1},          // overlong two-byte form
      {"\xE0\x80\x80", std::nullopt, 1},      // overlong three-byte form
      {"\xF0\x80\x80\x80", std::nullopt, 1},  // overlong four-byte form
      {"\xED\xBF\xBF", std::nullopt, 1},      // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt, 1},  // beyond U+10FFFF
      {"\xF8\x88\x80\x80", std::nullopt, 1},  // no such lead byte
      {"\xE2\x82", std::nullopt, 1},          // cut short
      {"\xC3(", std::nullopt, 1},             // a continuation that is not one
  };
  for (const Case& c : kCases) {
    const std::string_view s = c.bytes;
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(s, pos), c.want) << testing::PrintToString(s);
    EXPECT_EQ(pos, c.advance) << testing::PrintToString(s);
  }
  // From the middle of a string.
  std::size_t pos = 1;
  EXPECT_EQ(decode_utf8("a\xC3\xA9"
                        "b",
                        pos),
            U'\u00E9');
  EXPECT_EQ(pos, 3u);
}

}  // namespace
}  // namespace kazum
