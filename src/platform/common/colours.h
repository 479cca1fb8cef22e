// A frame's colour numbers as the 32-bit pixels a presenter uploads: the palette turned into one
// word per colour number, then every pixel looked up. Shared by the desktop's and the browser's
// presenters.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console/display.h"

namespace kazum::platform {

enum class PixelFormat {
  kArgbWord,   // a word 0xAARRGGBB (SDL's ARGB8888), in the machine's byte order
  kRgbaBytes,  // the bytes R, G, B, A in memory (a canvas's ImageData)
};

using Colours = std::array<std::uint32_t, 256>;

// Every palette entry as an opaque pixel of `format`.
Colours palette_colours(const Palette& palette, PixelFormat format);

// One row of colour numbers `in` as pixels into `out` (at least as long).
inline void colour_row(std::span<const std::uint8_t> in, const Colours& colours,
                       std::uint32_t* out) {
  for (std::size_t x = 0; x < in.size(); ++x) out[x] = colours[in[x]];
}

}  // namespace kazum::platform
