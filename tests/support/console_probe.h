// What a screen does not show of the console: the text cursor, the current colour, single
// pixels and the random generator, for tests of the console's operations and of the steps'
// rolls, read from the console's state.
#pragma once

#include <cstdint>
#include <span>

#include "console/console.h"
#include "console/display.h"
#include "console/random.h"

namespace kazum::test {

struct ConsoleProbe {
  const Console& con;

  DisplayMode mode() const { return con.state().mode; }
  int cursor_row() const { return con.state().row; }
  int cursor_column() const { return con.state().column; }  // columns + 1 in the pending column
  int color() const { return con.state().color; }
  std::uint8_t pixel(int x, int y) const {
    const ModeGeometry& g = geometry(con.state().mode);
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
    return con.state().pixels[static_cast<std::size_t>(y * g.width + x)];
  }
  // The whole framebuffer, row by row (geometry(mode()).width pixels a row), read in place:
  // valid until the display mode changes.
  std::span<const std::uint8_t> pixels() const { return con.state().pixels; }
  std::uint32_t random_seed() const { return con.state().random.seed(); }
  // A copy of the generator as it stands: the rolls the next draws will give.
  RandomGenerator random() const { return con.state().random; }
};

inline ConsoleProbe probe(const Console& con) { return ConsoleProbe{con}; }

}  // namespace kazum::test
