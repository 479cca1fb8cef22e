/*
 * Draws one table of coloured rectangles in two forms. As pixels, the black tile is filled first
 * and the rectangles are painted over it; as SVG, the tile and each rectangle become rect elements
 * in the same order. Both forms read the same table and corner radius, so a change to the design
 * reaches both. No state is kept between calls.
 */
#include "platform/common/icon.h"

#include <cstdio>
#include <stdexcept>

namespace kazum::platform {
namespace {

struct Block {
  int x, y, w, h;  // in grid units
  std::uint32_t argb;
};

constexpr std::uint32_t kTile = 0xFF000000u;
constexpr std::uint32_t kGreen = 0xFF55FF55u;  // the 16-colour palette's light green, red, yellow
constexpr std::uint32_t kRed = 0xFFFF5555u;
constexpr std::uint32_t kYellow = 0xFFFFFF55u;
constexpr int kCornerRadius = 2;  // grid units

constexpr Block kBlocks[] = {
    // Left fighter: head, body, punching arm, legs apart.
    {2, 3, 2, 2, kGreen},
    {2, 6, 2, 4, kGreen},
    {4, 6, 4, 1, kGreen},
    {1, 10, 1, 3, kGreen},
    {4, 10, 1, 3, kGreen},
    // Right fighter, guard up.
    {12, 3, 2, 2, kRed},
    {12, 6, 2, 4, kRed},
    {10, 7, 2, 1, kRed},
    {11, 10, 1, 3, kRed},
    {14, 10, 1, 3, kRed},
    // The floor.
    {1, 13, 14, 1, kYellow},
};

// Whether the pixel whose centre is (cx, cy), in units of 1/(2 * scale) grid unit, lies on the
// tile: a square with quarter-circle corners.
bool on_tile(long cx, long cy, long scale) {
  // Lengths are doubled so that pixel centres are whole numbers. At scale 1, side is 32 and r is
  // 4: pixel (0, 0) has its centre at (1, 1), so dx = dy = 3 and 18 > 16 leaves it out, while
  // pixel (1, 0) gives 1 + 9 = 10 and is on the tile.
  const long side = 2L * kIconGrid * scale;
  const long r = 2L * kCornerRadius * scale;
  // How far the centre lies beyond the corner circles' centre lines; 0 between them. Along a
  // straight edge one of dx and dy is therefore 0, and the test can fail only in a corner.
  const long dx = cx < r ? r - cx : (cx > side - r ? cx - (side - r) : 0);
  const long dy = cy < r ? r - cy : (cy > side - r ? cy - (side - r) : 0);
  return dx * dx + dy * dy <= r * r;
}

}  // namespace

std::vector<std::uint32_t> draw_icon(int size) {
  // Any other size would truncate the scale: 24 would give 1 and draw the design over only 16 of
  // the 24 pixels.
  if (size <= 0 || size % kIconGrid != 0)
    throw std::invalid_argument("icon size must be a multiple of 16");
  const int scale = size / kIconGrid;
  const auto n = static_cast<std::size_t>(size);
  std::vector<std::uint32_t> pixels(n * n, 0u);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (on_tile(2L * x + 1, 2L * y + 1, scale))
        pixels[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)] = kTile;
    }
  }
  // Painted after the tile so that the blocks cover it. Nothing clips here, so each block must
  // stay within the 16 by 16 grid or the writes leave the vector. At scale 2 the block {2, 3, 2,
  // 2} fills columns 4 to 7 of rows 6 to 9.
  for (const Block& b : kBlocks) {
    for (int y = b.y * scale; y < (b.y + b.h) * scale; ++y) {
      for (int x = b.x * scale; x < (b.x + b.w) * scale; ++x) {
        pixels[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)] = b.argb;
      }
    }
  }
  return pixels;
}

std::vector<std::uint32_t> icon_set(std::span<const int> sizes) {
  std::vector<std::uint32_t> out;
  for (const int size : sizes) {
    // A size that draw_icon refuses throws out of here too, and the icons gathered so far are
    // dropped. Size 16 adds 2 + 256 = 258 words.
    const std::vector<std::uint32_t> pixels = draw_icon(size);
    out.push_back(static_cast<std::uint32_t>(size));
    out.push_back(static_cast<std::uint32_t>(size));
    out.insert(out.end(), pixels.begin(), pixels.end());
  }
  return out;
}

std::string icon_svg() {
  auto colour = [](std::uint32_t argb) {
    // Room for '#', six digits and the terminating zero. Masking off the alpha keeps the number to
    // six digits: kGreen gives #55ff55.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(argb & 0xFFFFFFu));
    return std::string(text);
  };
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 16 16\""
      " shape-rendering=\"crispEdges\">\n";
  // The viewBox is 16 units wide, so grid units go in unscaled.
  svg += "  <rect width=\"16\" height=\"16\" rx=\"" + std::to_string(kCornerRadius) + "\" fill=\"" +
         colour(kTile) + "\"/>\n";
  for (const Block& b : kBlocks) {
    svg += "  <rect x=\"" + std::to_string(b.x) + "\" y=\"" + std::to_string(b.y) + "\" width=\"" +
           std::to_string(b.w) + "\" height=\"" + std::to_string(b.h) + "\" fill=\"" +
           colour(b.argb) + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace kazum::platform
