// Reads the emulated screen back as text cells: for each cell, the glyph code whose bitmap the
// pixels show and the colour they show it in. Screen tests assert on what a player would see.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/display.h"
#include "support/landmark_types.h"

namespace kazum::test {

struct Cell {
  int code = -1;  // the code page 437 code shown; -1 when the pixels match no glyph
  int color = 0;  // the colour of the glyph's pixels; 0 for a blank (all colour 0) cell
  bool blank() const { return code == 32; }
};

class ScreenReader {
 public:
  explicit ScreenReader(const Console& console);
  explicit ScreenReader(Frame frame);

  int rows() const;
  int columns() const;
  Cell cell(int row, int column) const;  // 1-based
  // The codes of `length` cells from (row, column); unmatched cells read as '?'.
  std::string text(int row, int column, int length) const;
  // The whole row as UTF-8, trailing blanks dropped: for readable failure messages.
  std::string row_utf8(int row) const;
  std::string dump() const;  // every row, numbered

  // Row `row` from `column` shows `cp437` (bytes), every non-blank cell in `color`; blank
  // characters in the text must be blank cells (whose colour cannot be seen).
  testing::AssertionResult reads(int row, int column, std::string_view cp437, int color) const;
  // A landmark's text at its place in its colour (support/landmarks.h).
  testing::AssertionResult reads(const TextAt& landmark) const {
    return reads_utf8(landmark.row, landmark.column, landmark.text, landmark.color);
  }
  // Same, with the expected text in UTF-8 (box lines and blocks written as themselves).
  testing::AssertionResult reads_utf8(int row, int column, std::string_view utf8, int color) const;
  // Every pixel of the cell is colour 0.
  bool cell_black(int row, int column) const;

  const Frame& frame() const { return frame_; }

 private:
  Frame frame_;
};

}  // namespace kazum::test
