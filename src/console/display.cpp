#include "console/display.h"

namespace kazum {
namespace {

constexpr ModeGeometry kTextGeometry{640, 400, 80, 25, 16, 24, 15};
constexpr ModeGeometry kMode12Geometry{640, 480, 80, 30, 16, 29, 15};
constexpr ModeGeometry kMode13Geometry{320, 200, 40, 25, 8, 24, 255};

constexpr std::array<Rgb6, 16> kStandardColors{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

constexpr std::array<std::uint8_t, 16> kGreyLevels{0,  5,  8,  11, 14, 17, 20, 24,
                                                   28, 32, 36, 40, 45, 50, 56, 63};

// The five rising levels of each of the nine colour groups from entry 32.
constexpr std::array<std::array<std::uint8_t, 5>, 9> kRamps{{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

// One group walks the colour wheel: blue to magenta to red to yellow to green to cyan and back
// to blue, as 24 (red, green, blue) triples of ramp indices.
constexpr std::array<std::array<std::uint8_t, 3>, 24> kWheel{{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4},  // red rising
    {4, 0, 3}, {4, 0, 2}, {4, 0, 1},                        // blue falling
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0},  // green rising
    {3, 4, 0}, {2, 4, 0}, {1, 4, 0},                        // red falling
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4},  // blue rising
    {0, 3, 4}, {0, 2, 4}, {0, 1, 4},                        // green falling
}};

Palette make_standard_palette() {
  Palette p{};
  for (std::size_t i = 0; i < kStandardColors.size(); ++i) p[i] = kStandardColors[i];
  return p;
}

Palette make_vga_palette() {
  Palette p = make_standard_palette();
  for (std::size_t i = 0; i < kGreyLevels.size(); ++i)
    p[16 + i] = {kGreyLevels[i], kGreyLevels[i], kGreyLevels[i]};
  std::size_t entry = 32;
  for (const auto& ramp : kRamps) {
    for (const auto& w : kWheel) p[entry++] = {ramp[w[0]], ramp[w[1]], ramp[w[2]]};
  }
  // 248..255 stay black.
  return p;
}

}  // namespace

const ModeGeometry& geometry(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::kMode12: return kMode12Geometry;
    case DisplayMode::kMode13: return kMode13Geometry;
    case DisplayMode::kText: break;
  }
  return kTextGeometry;
}

const Palette& default_palette(DisplayMode mode) {
  static const Palette standard = make_standard_palette();
  static const Palette vga = make_vga_palette();
  return mode == DisplayMode::kMode13 ? vga : standard;
}

}  // namespace kazum
