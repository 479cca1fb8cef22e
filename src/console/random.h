// The console's random generator: a 24-bit linear congruential seed, reseeded from the clock.
#pragma once

#include <cstdint>

namespace kazum {

class RandomGenerator {
 public:
  static constexpr std::uint32_t kStartSeed = 327680;

  // Bits 8..23 of the seed become the exclusive-or of the two top 16-bit words of x's
  // IEEE 754 pattern; bits 0..7 stay.
  void reseed(double x);
  // seed <- (seed * 0xFD43FD + 0xC39EC3) mod 2^24; returns seed / 2^24 (exact in binary32).
  float next_unit();

  std::uint32_t seed() const { return seed_; }

 private:
  std::uint32_t seed_ = kStartSeed;
};

}  // namespace kazum
