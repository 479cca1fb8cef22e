// Everything the console holds for a run, as one value: what the screen shows, the keys waiting,
// the random generator, the block copies' pacing and what the screen reads. Copying it is taking
// the console's part of a snapshot; Console::restore puts one back (game/snapshot.h).
#pragma once

#include <cstdint>
#include <vector>

#include "console/display.h"
#include "console/key_queue.h"
#include "console/port.h"
#include "console/random.h"
#include "console/screen_reads.h"

namespace kazum {

struct ConsoleState {
  // The display state.
  DisplayMode mode = DisplayMode::kText;
  std::vector<std::uint8_t> pixels;
  Palette palette{};
  int color = 7;
  int row = 1;
  int column = 1;  // columns + 1 in the pending column

  KeyQueue keys;
  RandomGenerator random;

  // put_block's pacing, on the port's monotonic clock: the deadline of the last copy, and whether
  // block copies have been paced since the last other wait.
  Nanos pace_deadline{0};
  bool pacing = false;

  ScreenReads reads = ScreenReads::kNothing;
  std::uint64_t screens_begun = 0;
};

// A 64-bit digest of the whole state (not only what the screen shows), the same on every machine.
std::uint64_t state_digest(const ConsoleState& s);

}  // namespace kazum
