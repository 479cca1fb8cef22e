// A snapshot of a run between two steps: the step that runs next, the game's state, the sprite
// table's cursor and the console's whole state. Between two steps that is everything a run is
// (no step keeps anything of its own across the boundary), so a snapshot restored on a fresh
// console and given the same keys and time readings goes on exactly as the run it was taken of.
// The line editor lives only inside input_number, within a step: at a boundary it holds no line.
#pragma once

#include <cstdint>

#include "console/console_state.h"
#include "game/game_state.h"
#include "game/sprites.h"
#include "game/steps.h"

namespace kazum {

struct Snapshot {
  Step next = Step::start;
  GameState state;
  SpriteTable sprites;
  ConsoleState console;
};

// Taken between two steps, `next` being the step about to run.
Snapshot take_snapshot(const Game& g, Step next);
// Puts `s` back into `g` (its console included); returns the step to run next.
Step restore_snapshot(Game& g, const Snapshot& s);

// A 64-bit digest of everything the snapshot holds, the same on every machine.
std::uint64_t state_digest(const Snapshot& s);

}  // namespace kazum
