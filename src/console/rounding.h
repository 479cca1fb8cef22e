// How the game's reals become integers: to the nearest with ties to even (operands of console
// operations, stores into 16-bit integers), and the integer part (floor) of random draws.
#pragma once

#include <cmath>
#include <cstdint>

namespace kazum {

// 2.5 -> 2, 3.5 -> 4, -0.5 -> 0. Values outside int range are clamped, so a wild operand still
// reaches the console's range checks instead of being undefined.
inline int round_half_even(double v) {
  if (std::isnan(v)) return 0;
  double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

// The largest whole number not greater than v.
inline int floor_int(double v) {
  if (std::isnan(v)) return 0;
  double r = std::floor(v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

}  // namespace kazum
