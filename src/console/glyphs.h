// Bitmap glyphs of all 256 code page 437 codes, compiled in (generated at build time from the
// system's code page 437 fonts). Each row is one byte, the most significant bit leftmost.
#pragma once

#include <array>
#include <cstdint>

namespace kazum {

using Glyph8x8 = std::array<std::uint8_t, 8>;
using Glyph8x16 = std::array<std::uint8_t, 16>;

extern const std::array<Glyph8x8, 256> kGlyphs8x8;
extern const std::array<Glyph8x16, 256> kGlyphs8x16;

// Row `y` of code `code`'s glyph for a cell `cell_height` (8 or 16) pixels tall.
inline std::uint8_t glyph_row(int cell_height, std::uint8_t code, int y) {
  return cell_height == 8 ? kGlyphs8x8[code][static_cast<unsigned>(y)]
                          : kGlyphs8x16[code][static_cast<unsigned>(y)];
}

}  // namespace kazum
