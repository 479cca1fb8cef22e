// The beep's tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sdl/beeper.h"

namespace kazum::sdl {
namespace {

TEST(Beep, IsASoftSquareWaveOfAQuarterSecond) {
  const auto tone = square_tone(48000, 800.0, 0.25, 0.2);
  ASSERT_EQ(tone.size(), 12000u);
  // A volume of 0.2 gives 6553 after integer division; the checks allow one either way for
  // rounding.
  const int peak = 32767 / 5;
  int sign_changes = 0;
  for (std::size_t i = 1; i < tone.size(); ++i) {
    EXPECT_LE(std::abs(tone[i]), peak + 1);
    // A pair with a zero sample is not counted, so a crossing through exact zero is missed; the
    // tolerance around 400 leaves room for that.
    if ((tone[i] > 0) != (tone[i - 1] > 0) && tone[i] != 0 && tone[i - 1] != 0) ++sign_changes;
  }
  EXPECT_NEAR(sign_changes, 2 * 800 / 4, 4);     // 800 Hz for a quarter second
  EXPECT_LE(std::abs(tone.front()), peak / 10);  // soft attack
  EXPECT_LE(std::abs(tone.back()), peak / 10);   // soft release
  EXPECT_GE(*std::max_element(tone.begin(), tone.end()), peak - 1);
}

}  // namespace
}  // namespace kazum::sdl
