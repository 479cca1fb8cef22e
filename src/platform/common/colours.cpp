/*
 * Turns each 0..63-level palette entry into an opaque 32-bit pixel at the same index, as a word or
 * as bytes.
 */
#include "platform/common/colours.h"

#include <cstring>

namespace kazum::platform {

Colours palette_colours(const Palette& palette, PixelFormat format) {
  Colours out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Rgb6 c = palette[i];
    const std::uint8_t r = level_to_8bit(c.r);
    const std::uint8_t g = level_to_8bit(c.g);
    const std::uint8_t b = level_to_8bit(c.b);
    if (format == PixelFormat::kArgbWord) {
      out[i] = 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    } else {
      // Copied as bytes, so red comes first in memory whatever the machine's byte order; a shifted
      // word would vary.
      const std::uint8_t bytes[4] = {r, g, b, 0xFF};
      std::memcpy(&out[i], bytes, sizeof bytes);
    }
  }
  return out;
}

}  // namespace kazum::platform
