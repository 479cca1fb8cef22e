// The fight screen's parts, drawn in this order by every pass of fight_round.
#pragma once

#include "game/steps.h"

namespace kazum {

void draw_p1_hud(Game& g);
void draw_p2_hud(Game& g);
void draw_fighters(Game& g);
// Acts on state.last_key: moves at most one fighter by one column; names the next step.
Step dispatch_key(Game& g);

}  // namespace kazum
