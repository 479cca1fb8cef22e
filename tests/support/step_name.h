// The steps' names as the game's code spells them, for readable failure messages.
#pragma once

#include <string_view>

#include "game/steps.h"

namespace kazum::test {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// step added to the enum but not here. The views refer to string literals, which last for the
// whole program, so a caller may keep them.
inline std::string_view step_name(Step step) {
  switch (step) {
    case Step::start: return "start";
    case Step::title: return "title";
    case Step::new_match: return "new_match";
    case Step::pick_p1_color: return "pick_p1_color";
    case Step::pick_p2_color: return "pick_p2_color";
    case Step::arena_menu: return "arena_menu";
    case Step::load_sprites: return "load_sprites";
    case Step::fight_round: return "fight_round";
    case Step::p1_punch: return "p1_punch";
    case Step::p2_punch: return "p2_punch";
    case Step::p1_kick: return "p1_kick";
    case Step::p2_kick: return "p2_kick";
    case Step::finish: return "finish";
    case Step::finish_dots: return "finish_dots";
    case Step::finish_melt: return "finish_melt";
    case Step::finish_flash: return "finish_flash";
    case Step::winner_screen: return "winner_screen";
    case Step::story_screen: return "story_screen";
    case Step::end: return "end";
  }
  // Reached by a value that equals no listed step, such as one cast from an integer.
  return "?";
}

}  // namespace kazum::test
