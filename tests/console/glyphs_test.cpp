/*
 * Checks the glyph bitmaps that glyph_row hands out one row byte at a time, in cells 8 and 16 rows
 * high. Two small helpers give the tests their views of a glyph: a single dot for the box lines,
 * and the whole column of row bytes for comparing glyphs with each other or with a fixed pattern.
 * The tests share no state, so each can run alone.
 */
#include "console/glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kazum {
namespace {

constexpr int kHeights[] = {8, 16};

// The top bit is the leftmost dot: x = 0 tests 0x80 and x = 7 tests 0x01. From x = 8 on the mask
// is 0 and no dot is ever found.
bool pixel(int height, std::uint8_t code, int x, int y) {
  return (glyph_row(height, code, y) & (0x80u >> x)) != 0;
}

std::vector<std::uint8_t> rows(int height, std::uint8_t code) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) out.push_back(glyph_row(height, code, y));
  return out;
}

TEST(Glyphs, FullBlockFillsTheCell) {
  for (const int h : kHeights) {
    for (int y = 0; y < h; ++y) EXPECT_EQ(glyph_row(h, 219, y), 0xFF) << h << " row " << y;
  }
}

// Box lines must touch the cell edges they point to, or boxes show gaps between cells.
TEST(Glyphs, BoxLinesReachTheirEdges) {
  enum Edge { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
  struct Box {
    std::uint8_t code;
    int edges;
  };
  constexpr Box kBoxes[] = {
      {196, kLeft | kRight},
      {179, kTop | kBottom},
      {218, kRight | kBottom},
      {191, kLeft | kBottom},
      {192, kRight | kTop},
      {217, kLeft | kTop},
      {197, kLeft | kRight | kTop | kBottom},
      {193, kLeft | kRight | kTop},
  };
  for (const int h : kHeights) {
    for (const Box& box : kBoxes) {
      int reached = 0;
      for (int i = 0; i < h; ++i) {
        // i serves as both column and row. A cell is 8 dots wide but up to 16 high, so the top and
        // bottom rows are scanned for i below 8 only, the two side columns for every i.
        if (i < 8 && pixel(h, box.code, i, 0)) reached |= kTop;
        if (i < 8 && pixel(h, box.code, i, h - 1)) reached |= kBottom;
        if (pixel(h, box.code, 0, i)) reached |= kLeft;
        if (pixel(h, box.code, 7, i)) reached |= kRight;
      }
      // Equality works both ways: code 196 must give exactly 1 | 2 = 3, so a line that also
      // touched the top would fail.
      EXPECT_EQ(reached, box.edges) << "code " << int{box.code} << ", cell height " << h;
    }
  }
}

TEST(Glyphs, OnlyTheBlankCodesAreBlankAndEveryOtherGlyphIsItsOwn) {
  for (const int h : kHeights) {
    std::set<std::vector<std::uint8_t>> seen;
    for (int code = 0; code < 256; ++code) {
      const auto r = rows(h, static_cast<std::uint8_t>(code));
      const bool blank = r == std::vector<std::uint8_t>(static_cast<std::size_t>(h), 0);
      const bool should_be_blank = code == 0 || code == 32 || code == 255;
      EXPECT_EQ(blank, should_be_blank) << "code " << code << ", cell height " << h;
      // The screen reader tells codes apart by their pixels.
      if (!blank) {
        // insert reports false when the same rows are already in the set, so the message names the
        // later code of two equal glyphs. The set is new for each height.
        EXPECT_TRUE(seen.insert(r).second) << "code " << code << ", cell height " << h;
      }
    }
  }
}

// Pins the placement on the baseline: a letter one row too high or low fails here.
TEST(Glyphs, LetterA) {
  EXPECT_EQ(rows(8, 'A'),
            (std::vector<std::uint8_t>{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
  EXPECT_EQ(rows(16, 'A'),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6,
                                       0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace kazum
