// The game's icon: two block fighters facing each other on a black tile, the green one throwing a
// punch. One design on a 16 by 16 grid, drawn pixel-exact at every multiple of 16 pixels (the
// window's icon, the desktop's PNG icons) and written as SVG (the scalable icon).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kazum::platform {

inline constexpr int kIconGrid = 16;

// The icon at `size` by `size` pixels, row by row, as 0xAARRGGBB; transparent outside the tile's
// rounded corners. Every edge falls on a whole pixel, so nothing is blended at any size.
// `size` must be a positive multiple of kIconGrid.
std::vector<std::uint32_t> draw_icon(int size);

// The sizes a window offers its desktop, which picks the nearest for each place it shows the
// icon (a title bar's 16, a task switcher's 64 to 256 on a large screen).
inline constexpr int kWindowIconSizes[] = {16, 32, 48, 64, 128, 256};

// The icon at each of `sizes` (multiples of kIconGrid) one after another, each as its width, its
// height and then its pixels as draw_icon gives them: the layout of an X11 window's
// _NET_WM_ICON.
std::vector<std::uint32_t> icon_set(std::span<const int> sizes);

// The same design as an SVG document, drawn with crisp edges.
std::string icon_svg();

}  // namespace kazum::platform
