// Handing the game's reals to the console: rows, columns and colours are rounded to the nearest
// integer, a tie going to the even neighbour.
#pragma once

#include "console/console.h"
#include "console/rounding.h"

namespace kazum {

inline void locate_at(Console& c, float row, float column) {
  c.locate(round_half_even(row), round_half_even(column));
}

inline void set_color_to(Console& c, float color) { c.set_color(round_half_even(color)); }

}  // namespace kazum
