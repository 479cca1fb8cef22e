// The arena menu's scenery, drawn by every pass of the fight.
#pragma once

#include "game/steps.h"

namespace kazum {

// Draws the background of the arena in `state.arena` from its text characters, or the message
// for a number that names no arena.
void draw_scenery(Game& g);

}  // namespace kazum
