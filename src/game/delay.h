// The game's only pause.
#pragma once

namespace kazum {

class Console;

// One count is 50 microseconds of sleep (1000 = 50 ms, 10000 = 0.5 s); reads no keys and
// changes no state.
inline constexpr long long kBusyDelayNanosPerCount = 50'000;
void busy_delay(Console& console, float count);

}  // namespace kazum
