// The driver: owns the run's one GameState and walks the steps from `start` until `end` has run.
#pragma once

#include <cstdint>
#include <functional>

#include "game/game_state.h"
#include "game/steps.h"

namespace kazum {

class Console;

// Runs the whole game. Returns only by the ProgramExit that end_program (or the error stop, or
// a quit request) throws; the caller's root catches it.
[[noreturn]] void run_game(Console& console);

// Runs steps from `first` until `end` has run or `until` says stop (checked before each step);
// returns the step that would run next. For tests and tools; constant memory whatever the count.
Step run_steps(Game& g, Step first, const std::function<bool(Step)>& until);

}  // namespace kazum
