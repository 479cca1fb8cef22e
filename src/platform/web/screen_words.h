// The screen read back as text cells, for the page's words for screen readers (page.js makes a
// line of each screen from them once it settles): every screen is text in cells, so a cell's
// pixels are one glyph in one colour, or drawing that says nothing.
#pragma once

#include <cstdint>

#include "console/display.h"

namespace kazum::web {

// A plain block of bytes the page reads at fixed offsets: screen at 0 (4 bytes), reads 4, rows
// 5, columns 6, the palette from 8 (three 0..63 levels a colour), codes from 776, inks from 3176.
struct ScreenCells {
  static constexpr int kMaxCells = 80 * 30;
  std::uint32_t screen = 0;  // the console's screens_begun (its low bits): which screen it is
  std::uint8_t reads = 0;    // the ScreenReads the screen gives
  std::uint8_t rows = 0;
  std::uint8_t columns = 0;
  std::uint8_t unused = 0;
  Palette palette{};
  // Row by row: the code each cell shows (' ' a blank cell, 0 one that shows no text: only the
  // printable codes, the full block and the cross "┼" are read), and its colour.
  std::uint8_t codes[kMaxCells] = {};
  std::uint8_t inks[kMaxCells] = {};
};

void read_cells(const Frame& frame, ScreenCells& out);

}  // namespace kazum::web
