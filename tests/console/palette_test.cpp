#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "console/console.h"
#include "console/display.h"
#include "platform/headless/headless_port.h"
#include "support/param_name.h"

namespace kazum {
namespace {

struct Entry {
  int index;
  Rgb6 rgb;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "entry " << e.index << " = (" << int{e.rgb.r} << ", " << int{e.rgb.g} << ", "
      << int{e.rgb.b} << ")";
}

// Comparable and printable as three numbers.
std::array<int, 3> levels(const Rgb6& c) { return {c.r, c.g, c.b}; }

Palette palette_after(Console& con) {
  Frame f;
  con.copy_frame(f);
  return f.palette;
}

Palette palette_in_mode(int mode) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(mode);
  return palette_after(con);
}

// The 16 standard colours, shared by both modes.
constexpr std::array<Entry, 16> kStandard{{
    {0, {0, 0, 0}},
    {1, {0, 0, 42}},
    {2, {0, 42, 0}},
    {3, {0, 42, 42}},
    {4, {42, 0, 0}},
    {5, {42, 0, 42}},
    {6, {42, 21, 0}},
    {7, {42, 42, 42}},
    {8, {21, 21, 21}},
    {9, {21, 21, 63}},
    {10, {21, 63, 21}},
    {11, {21, 63, 63}},
    {12, {63, 21, 21}},
    {13, {63, 21, 63}},
    {14, {63, 63, 21}},
    {15, {63, 63, 63}},
}};

class StandardColors : public testing::TestWithParam<Entry> {};

TEST_P(StandardColors, SameInBothModes) {
  const Entry e = GetParam();
  EXPECT_EQ(levels(palette_in_mode(13)[static_cast<std::size_t>(e.index)]), levels(e.rgb));
  EXPECT_EQ(levels(palette_in_mode(12)[static_cast<std::size_t>(e.index)]), levels(e.rgb));
}

INSTANTIATE_TEST_SUITE_P(All, StandardColors, testing::ValuesIn(kStandard), test::PrintedName());

// Mode 13 entries worked out by hand from the greys and the nine groups of 24 (each group:
// red rises, blue falls, green rises, red falls, blue rises, green falls over its ramp).
constexpr Entry kMode13[] = {
    // Greys 16..31.
    {16, {0, 0, 0}},
    {17, {5, 5, 5}},
    {18, {8, 8, 8}},
    {19, {11, 11, 11}},
    {20, {14, 14, 14}},
    {21, {17, 17, 17}},
    {22, {20, 20, 20}},
    {23, {24, 24, 24}},
    {24, {28, 28, 28}},
    {25, {32, 32, 32}},
    {26, {36, 36, 36}},
    {27, {40, 40, 40}},
    {28, {45, 45, 45}},
    {29, {50, 50, 50}},
    {30, {56, 56, 56}},
    {31, {63, 63, 63}},
    // Group 1 (0, 16, 31, 47, 63), the whole wheel.
    {32, {0, 0, 63}},
    {33, {16, 0, 63}},
    {34, {31, 0, 63}},
    {35, {47, 0, 63}},
    {36, {63, 0, 63}},
    {37, {63, 0, 47}},
    {38, {63, 0, 31}},
    {39, {63, 0, 16}},
    {40, {63, 0, 0}},
    {41, {63, 16, 0}},
    {42, {63, 31, 0}},
    {43, {63, 47, 0}},
    {44, {63, 63, 0}},
    {45, {47, 63, 0}},
    {46, {31, 63, 0}},
    {47, {16, 63, 0}},
    {48, {0, 63, 0}},
    {49, {0, 63, 16}},
    {50, {0, 63, 31}},
    {51, {0, 63, 47}},
    {52, {0, 63, 63}},
    {53, {0, 47, 63}},
    {54, {0, 31, 63}},
    {55, {0, 16, 63}},
    // Groups 2..9: first and last entries, and some from the middle, so that every level
    // of every ramp shows somewhere.
    {56, {31, 31, 63}},
    {58, {47, 31, 63}},
    {64, {63, 31, 31}},
    {68, {63, 63, 31}},
    {77, {31, 55, 63}},
    {79, {31, 39, 63}},
    {80, {45, 45, 63}},
    {82, {54, 45, 63}},
    {92, {63, 63, 45}},
    {101, {45, 58, 63}},
    {103, {45, 49, 63}},
    {104, {0, 0, 28}},
    {106, {14, 0, 28}},
    {112, {28, 0, 0}},
    {125, {0, 21, 28}},
    {127, {0, 7, 28}},
    {128, {14, 14, 28}},
    {130, {21, 14, 28}},
    {140, {28, 28, 14}},
    {149, {14, 24, 28}},
    {151, {14, 17, 28}},
    {152, {20, 20, 28}},
    {154, {24, 20, 28}},
    {173, {20, 26, 28}},
    {175, {20, 22, 28}},
    {176, {0, 0, 16}},
    {178, {8, 0, 16}},
    {190, {8, 16, 0}},
    {197, {0, 12, 16}},
    {199, {0, 4, 16}},
    {200, {8, 8, 16}},
    {202, {12, 8, 16}},
    {211, {16, 14, 8}},
    {221, {8, 14, 16}},
    {223, {8, 10, 16}},
    {224, {11, 11, 16}},
    {226, {13, 11, 16}},
    {232, {16, 11, 11}},
    {244, {11, 16, 16}},
    {245, {11, 15, 16}},
    {247, {11, 12, 16}},
    // Black after the groups.
    {248, {0, 0, 0}},
    {249, {0, 0, 0}},
    {250, {0, 0, 0}},
    {251, {0, 0, 0}},
    {252, {0, 0, 0}},
    {253, {0, 0, 0}},
    {254, {0, 0, 0}},
    {255, {0, 0, 0}},
};

class Mode13Palette : public testing::TestWithParam<Entry> {};

TEST_P(Mode13Palette, Entry) {
  const Entry e = GetParam();
  EXPECT_EQ(levels(palette_in_mode(13)[static_cast<std::size_t>(e.index)]), levels(e.rgb));
}

INSTANTIATE_TEST_SUITE_P(Derived, Mode13Palette, testing::ValuesIn(kMode13), test::PrintedName());

// What the player's display gets: the 6-bit levels spread over 0..255 as level * 255 / 63,
// rounded to the nearest (a truncating conversion shows 16 as 64 and 32 as 129). Pinned by
// value, since the end-to-end tests compute the expected picture with the same conversion.
struct Level {
  int six_bit;
  int eight_bit;
};

TEST(Palette, LevelsReachTheDisplayRoundedToTheNearest) {
  constexpr Level kLevels[] = {{0, 0},    {1, 4},    {5, 20},   {16, 65},  {21, 85},
                               {24, 97},  {28, 113}, {31, 125}, {32, 130}, {42, 170},
                               {47, 190}, {62, 251}, {63, 255}};
  for (const Level& l : kLevels) {
    EXPECT_EQ(int{level_to_8bit(static_cast<std::uint8_t>(l.six_bit))}, l.eight_bit) << l.six_bit;
  }
}

// A few palette entries as the display shows them, 8 bits per channel.
TEST(Palette, EntriesAsTheDisplayShowsThem) {
  struct Shown {
    int mode, index;
    std::array<int, 3> rgb;
  };
  constexpr Shown kShown[] = {
      {12, 6, {170, 85, 0}},    {12, 8, {85, 85, 85}},  {13, 14, {255, 255, 85}},
      {13, 23, {97, 97, 97}},   {13, 33, {65, 0, 255}}, {13, 104, {0, 0, 113}},
      {13, 131, {97, 57, 113}},
  };
  for (const Shown& e : kShown) {
    const Rgb6 c = palette_in_mode(e.mode)[static_cast<std::size_t>(e.index)];
    const std::array<int, 3> shown{level_to_8bit(c.r), level_to_8bit(c.g), level_to_8bit(c.b)};
    EXPECT_EQ(shown, e.rgb) << "mode " << e.mode << " entry " << e.index;
  }
}

TEST(Palette, EveryModeChangeLoadsTheModesPalette) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  const Palette vga = palette_after(con);
  con.set_screen_mode(12);
  const Palette standard = palette_after(con);
  for (const Entry& e : kStandard)
    EXPECT_EQ(levels(standard[static_cast<std::size_t>(e.index)]), levels(e.rgb)) << e.index;
  EXPECT_FALSE(standard == vga);
  con.set_screen_mode(13);
  EXPECT_TRUE(palette_after(con) == vga);
  EXPECT_EQ(levels(palette_after(con)[32]), (std::array<int, 3>{0, 0, 63}));
  con.set_screen_mode(12);
  EXPECT_TRUE(palette_after(con) == standard);
}

}  // namespace
}  // namespace kazum
