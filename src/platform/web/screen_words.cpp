/*
 * Reads text back from pixels by comparing each cell's shape with the font's own glyph rows.
 * read_cells reduces a cell to one byte of ink per pixel row and a colour, and match_glyph finds
 * the code drawn exactly so. Any nonzero pixel counts as ink.
 */
#include "platform/web/screen_words.h"

#include <cstddef>

#include "console/glyphs.h"

namespace kazum::web {
// The offsets page.js reads.
static_assert(offsetof(ScreenCells, reads) == 4 && offsetof(ScreenCells, palette) == 8 &&
              offsetof(ScreenCells, codes) == 776 && offsetof(ScreenCells, inks) == 3176);

namespace {

std::uint8_t match_glyph(const std::uint8_t* bits, int height) {
  // Steps 33 to 126 are the codes themselves; 127 tries 0xC5 and 128 tries 0xDB. The first full
  // match wins.
  for (int i = 33; i < 129; ++i) {
    const auto code = static_cast<std::uint8_t>(i < 127 ? i : i == 127 ? 0xC5 : 0xDB);
    int y = 0;
    while (y < height && glyph_row(height, code, y) == bits[y]) ++y;
    if (y == height) return code;
  }
  return 0;
}

}  // namespace

void read_cells(const Frame& frame, ScreenCells& out) {
  const ModeGeometry& geo = geometry(frame.mode);
  const int h = geo.cell_height;
  // Zeroed first, so a frame that fails the checks below gives an empty grid, though older codes
  // stay in the arrays.
  out.rows = 0;
  out.columns = 0;
  out.palette = frame.palette;
  if (frame.width != geo.width || geo.rows * geo.columns > ScreenCells::kMaxCells ||
      frame.pixels.size() < static_cast<std::size_t>(geo.width * geo.height))
    return;
  out.rows = static_cast<std::uint8_t>(geo.rows);
  out.columns = static_cast<std::uint8_t>(geo.columns);
  std::size_t at = 0;
  for (int r = 0; r < geo.rows; ++r) {
    for (int c = 0; c < geo.columns; ++c, ++at) {
      std::uint8_t bits[16] = {};
      std::uint8_t ink = 0;
      bool mixed = false;
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* row =
            &frame.pixels[static_cast<std::size_t>((h * r + y) * frame.width + 8 * c)];
        for (int x = 0; x < 8; ++x) {
          if (row[x] == 0) continue;
          mixed = mixed || (ink != 0 && row[x] != ink);
          ink = row[x];
          // The leftmost pixel is the high bit: ink at x = 0 and x = 3 gives 0x80 | 0x10 = 0x90.
          bits[y] = static_cast<std::uint8_t>(bits[y] | (0x80u >> x));
        }
      }
      // A cell of two colours gets 0 without a lookup, even if its shape is a letter's.
      out.codes[at] = ink == 0 ? ' ' : mixed ? 0 : match_glyph(bits, h);
      out.inks[at] = ink;
    }
  }
}

}  // namespace kazum::web
