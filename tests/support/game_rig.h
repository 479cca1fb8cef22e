// A run of the game on the headless console, ready for its steps: the port that scripts keys
// and time, the console, the game state, and the steps' view of the two. Fixtures derive from
// it (struct MyTest : testing::Test, test::GameRig).
#pragma once

#include "console/console.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"

namespace kazum::test {

struct GameRig {
  HeadlessPort port;
  Console con{port};
  GameState state;
  Game g{con, state};
};

}  // namespace kazum::test
