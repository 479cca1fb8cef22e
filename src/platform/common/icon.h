// The game's icon: two block fighters facing each other on a black tile, the green one throwing a
// punch. One design on a 16 by 16 grid, drawn pixel-exact at every multiple of 16 pixels (the
// window's icon, the desktop's PNG icons) and written as SVG (the scalable icon).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kazum::platform {

inline constexpr int kIconGrid = 16;

// The icon at `size` by `size` pixels, row by row, as 0xAARRGGBB; transparent outside the tile's
// rounded corners. Every edge falls on a whole pixel, so nothing is blended at any size.
// `size` must be a positive multiple of kIconGrid.
std::vector<std::uint32_t> draw_icon(int size);

// The same design as an SVG document, drawn with crisp edges.
std::string icon_svg();

}  // namespace kazum::platform
