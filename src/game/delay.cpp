#include "game/delay.h"

#include <cmath>

#include "console/console.h"

namespace kazum {

void busy_delay(Console& console, float count) {
  // The counting loop runs floor(count) times for count >= 1; a sleep of that many counts.
  const double counts = count >= 1.0f ? std::floor(static_cast<double>(count)) : 0.0;
  console.delay(Nanos(static_cast<long long>(counts) * kBusyDelayNanosPerCount));
}

}  // namespace kazum
