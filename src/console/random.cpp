/*
 * Draws numbers in [0, 1) by stepping one 24-bit seed, which reseeding only partly replaces.
 */
#include "console/random.h"

#include "console/bit_cast.h"

namespace kazum {

void RandomGenerator::reseed(double x) {
  const auto bits = kazum::bit_cast<std::uint64_t>(x);
  const auto a = static_cast<std::uint32_t>((bits >> 32) & 0xFFFFu);
  const auto b = static_cast<std::uint32_t>((bits >> 48) & 0xFFFFu);
  // The kept low byte carries over from earlier draws, so the same x need not restart the same
  // sequence.
  seed_ = (seed_ & 0xFFu) | ((a ^ b) << 8);
}

float RandomGenerator::next_unit() {
  // Widened because the product can need 48 bits.
  seed_ = static_cast<std::uint32_t>((std::uint64_t{seed_} * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu);
  return static_cast<float>(seed_) / 16777216.0f;  // exact: the seed has 24 bits
}

}  // namespace kazum
