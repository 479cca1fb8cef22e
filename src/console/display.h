// Display modes, their geometry and default palettes, and the frame a presenter copies out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kazum {

enum class DisplayMode : int {
  kText = 0,     // the start-up text display: 80 by 25 cells of 8 by 16, which the game never uses
  kMode12 = 12,  // 640 by 480, 16 colours, 80 by 30 cells of 8 by 16
  kMode13 = 13,  // 320 by 200, 256 colours, 40 by 25 cells of 8 by 8
};

struct ModeGeometry {
  int width;          // pixels
  int height;         // pixels
  int columns;        // text cells
  int rows;           // text cells; the last row lies outside the scrolling area
  int cell_height;    // pixels; cells are always 8 wide
  int scroll_bottom;  // bottom row of the scrolling area (rows 1..scroll_bottom)
  int max_color;      // highest colour number set_color accepts
};

const ModeGeometry& geometry(DisplayMode mode);

// Palette levels are 0..63 per channel, as the VGA's DAC takes them.
struct Rgb6 {
  std::uint8_t r, g, b;
  friend constexpr bool operator==(const Rgb6&, const Rgb6&) = default;
};
using Palette = std::array<Rgb6, 256>;

// Mode 13: the VGA default 256-colour palette. Modes 12 and text: the 16 standard colours,
// entries 16..255 black.
const Palette& default_palette(DisplayMode mode);

// The default palettes' entries that the screens draw in, by the colour each shows (0..15 are
// the same in both palettes).
namespace colour {
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
inline constexpr int kDimGrey = 22;  // the grey ramp's (20, 20, 20), a shade under dark grey 8
inline constexpr int kRed = 40;
inline constexpr int kOrange = 42;
inline constexpr int kDarkBrown = 115;
}  // namespace colour

// 0..63 to 0..255, spreading the levels evenly (63 -> 255).
constexpr std::uint8_t level_to_8bit(std::uint8_t level) {
  return static_cast<std::uint8_t>((level * 255 + 31) / 63);
}

// A consistent copy of what the screen shows, for presenters.
struct Frame {
  DisplayMode mode = DisplayMode::kText;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height colour numbers, row by row
  Palette palette{};
  std::uint64_t generation = 0;  // grows with every change of the display state
};

}  // namespace kazum
