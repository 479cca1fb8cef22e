/*
 * Turns a copied frame back into text by matching each cell's pixels with the console's glyph
 * bitmaps. Both constructors leave the reader owning a Frame, so drawing done on the console later
 * does not change what it reads. That frame's display mode sets the grid and the cell height used
 * throughout. The text and dump methods build on cell(), while reads() compares pixels with the
 * expected glyphs directly and decodes cells only to word a failure.
 */
#include "support/screen_reader.h"

#include <map>
#include <sstream>
#include <vector>

#include "console/cp437.h"
#include "console/glyphs.h"

namespace kazum::test {
namespace {

// A cell's rows of bits as bytes (a string: cheap to compare and to use as a map key).
using Bitmap = std::string;

// For codes that share a bitmap, the one a reader would name: blank first, then printable
// ASCII, then the rest.
std::vector<int> preference_order() {
  std::vector<int> order{32};
  for (int c = 33; c < 127; ++c) order.push_back(c);
  for (int c = 128; c < 255; ++c) order.push_back(c);
  for (int c = 1; c < 32; ++c) order.push_back(c);
  order.push_back(127);
  // 0 and 255 are as blank as 32, which has claimed the empty bitmap by now, so an empty cell
  // decodes as a space.
  order.push_back(0);
  order.push_back(255);
  return order;
}

// The first call builds both tables, whichever height it asks for, and later calls share them. Any
// height but 8 gets the table with 16-byte keys.
const std::map<Bitmap, int>& glyph_lookup(int cell_height) {
  static const auto build = [](int h) {
    std::map<Bitmap, int> m;
    for (int code : preference_order()) {
      Bitmap b(static_cast<std::size_t>(h), '\0');
      for (int y = 0; y < h; ++y)
        b[static_cast<std::size_t>(y)] =
            static_cast<char>(glyph_row(h, static_cast<std::uint8_t>(code), y));
      m.emplace(std::move(b), code);  // keeps the first, most preferred code
    }
    return m;
  };
  static const std::map<Bitmap, int> small = build(8);
  static const std::map<Bitmap, int> tall = build(16);
  return cell_height == 8 ? small : tall;
}

Frame snapshot(const Console& console) {
  Frame f;
  console.copy_frame(f);
  return f;
}

}  // namespace

ScreenReader::ScreenReader(const Console& console) : frame_(snapshot(console)) {}
ScreenReader::ScreenReader(Frame frame) : frame_(std::move(frame)) {}

int ScreenReader::rows() const { return geometry(frame_.mode).rows; }
int ScreenReader::columns() const { return geometry(frame_.mode).columns; }

Cell ScreenReader::cell(int row, int column) const {
  const ModeGeometry& g = geometry(frame_.mode);
  Cell out;
  // A place off the grid gives the default cell, code -1, so text() running past the right edge
  // yields '?' there.
  if (row < 1 || row > g.rows || column < 1 || column > g.columns) return out;
  const int h = g.cell_height;
  Bitmap bits(static_cast<std::size_t>(h), '\0');
  int ink = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Rows and columns count from 1, pixels from 0: with 8-row cells and a width of 320, row 2
      // column 3 starts at 8 * 320 + 16 = 2576.
      const std::uint8_t p = frame_.pixels[static_cast<std::size_t>(
          (h * (row - 1) + y) * frame_.width + 8 * (column - 1) + x)];
      if (p == 0) continue;
      if (ink != 0 && p != ink) return out;  // two colours in one cell: not a text cell
      ink = p;
      // The leftmost pixel is the high bit, as in the glyph rows: pixels lit at x = 0 and x = 7
      // give 0x81.
      bits[static_cast<std::size_t>(y)] = static_cast<char>(
          static_cast<std::uint8_t>(bits[static_cast<std::size_t>(y)]) | (0x80u >> x));
    }
  }
  const auto& lookup = glyph_lookup(h);
  const auto it = lookup.find(bits);
  if (it == lookup.end()) return out;
  out.code = it->second;
  out.color = ink;
  return out;
}

std::string ScreenReader::text(int row, int column, int length) const {
  std::string s;
  for (int i = 0; i < length; ++i) {
    const Cell c = cell(row, column + i);
    s += c.code < 0 ? '?' : static_cast<char>(c.code);
  }
  return s;
}

std::string ScreenReader::row_utf8(int row) const {
  std::string s = text(row, 1, columns());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Blanks are dropped before this conversion, while one byte still stands for one cell.
  return cp437_to_utf8(s);
}

std::string ScreenReader::dump() const {
  std::ostringstream out;
  for (int r = 1; r <= rows(); ++r) {
    out << (r < 10 ? " " : "") << r << "|" << row_utf8(r) << "\n";
  }
  return out.str();
}

// The place must be on the grid, since the pixel index is used without a range check.
bool ScreenReader::cell_black(int row, int column) const {
  const ModeGeometry& g = geometry(frame_.mode);
  const int h = g.cell_height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (frame_.pixels[static_cast<std::size_t>((h * (row - 1) + y) * frame_.width +
                                                 8 * (column - 1) + x)] != 0)
        return false;
    }
  }
  return true;
}

// Stops at the first cell that differs and reports it with the whole screen. An empty text
// succeeds at any place.
testing::AssertionResult ScreenReader::reads(int row, int column, std::string_view cp437,
                                             int color) const {
  const ModeGeometry& g = geometry(frame_.mode);
  const int h = g.cell_height;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const int col = column + static_cast<int>(i);
    const auto code = static_cast<std::uint8_t>(cp437[i]);
    // Off the grid this starts false, which keeps both loops below from indexing outside the
    // frame.
    bool match = row >= 1 && row <= g.rows && col >= 1 && col <= g.columns;
    // Compare the pixels with the glyph as the console would paint it: codes that share a
    // bitmap (0, 32 and 255 are all blank) read alike, and a blank's colour is invisible.
    for (int y = 0; match && y < h; ++y) {
      const std::uint8_t bits = glyph_row(h, code, y);
      for (int x = 0; match && x < 8; ++x) {
        const std::uint8_t want =
            (bits & (0x80u >> x)) ? static_cast<std::uint8_t>(color) : std::uint8_t{0};
        const std::uint8_t got = frame_.pixels[static_cast<std::size_t>(
            (h * (row - 1) + y) * frame_.width + 8 * (col - 1) + x)];
        match = want == got;
      }
    }
    if (!match) {
      const Cell c = cell(row, col);
      return testing::AssertionFailure()
             << "row " << row << " column " << col << ": expected code " << int{code}
             << " in colour " << color << ", screen shows "
             << (c.code < 0 ? std::string("no glyph") : "code " + std::to_string(c.code))
             << " in colour " << c.color << "\nrow " << row << " reads \"" << row_utf8(row)
             << "\"\n"
             << dump();
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult ScreenReader::reads_utf8(int row, int column, std::string_view utf8,
                                                  int color) const {
  // Converting first keeps one byte per cell: a box line takes three bytes in UTF-8 but one column
  // on screen.
  return reads(row, column, utf8_to_cp437(utf8), color);
}

}  // namespace kazum::test
