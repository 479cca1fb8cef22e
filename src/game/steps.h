// The steps of the game's state machine. Each takes the game state, runs its screen or action
// to the end and names the step that runs next; none calls another step.
#pragma once

#include <string_view>

#include "game/game_state.h"
#include "game/sprites.h"

namespace kazum {

class Console;

enum class Step {
  start,
  title,
  new_match,
  pick_p1_color,
  pick_p2_color,
  arena_menu,
  load_sprites,
  fight_round,
  p1_punch,
  p2_punch,
  p1_kick,
  p2_kick,
  finish,
  finish_dots,
  finish_melt,
  finish_flash,
  winner_screen,
  story_screen,
  end,
};

// Everything a step works with.
struct Game {
  Console& console;
  GameState& state;
  SpriteTable sprites{};  // its read cursor lives for the whole run
};

Step run_start(Game& g);          // driver.cpp
Step run_new_match(Game& g);      // driver.cpp
Step run_load_sprites(Game& g);   // driver.cpp
Step run_end(Game& g);            // driver.cpp
Step run_title(Game& g);          // title.cpp
Step run_pick_p1_color(Game& g);  // pickers.cpp
Step run_pick_p2_color(Game& g);  // pickers.cpp
Step run_arena_menu(Game& g);     // arena.cpp
Step run_fight_round(Game& g);    // fight.cpp
Step run_p1_punch(Game& g);       // attacks.cpp
Step run_p2_punch(Game& g);
Step run_p1_kick(Game& g);
Step run_p2_kick(Game& g);
Step run_finish(Game& g);  // finish.cpp
Step run_finish_dots(Game& g);
Step run_finish_melt(Game& g);
Step run_finish_flash(Game& g);
Step run_winner_screen(Game& g);  // story.cpp
Step run_story_screen(Game& g);

// Runs one step and returns the next.
Step run_step(Step step, Game& g);

}  // namespace kazum
