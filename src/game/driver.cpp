/*
 * Runs the game as a loop over steps: run_step maps a Step to its function, and the step that
 * function returns is run next. The steps share one GameState, which the short steps here prepare:
 * colours once per run, match fields before each pass of player 1's colour picker, neutral fighter
 * lines before fighting resumes.
 */
#include "game/driver.h"

#include "console/console.h"
#include "game/delay.h"

namespace kazum {

Step run_start(Game& g) {
  g.console.set_screen_mode(13);
  g.state.p1_color = 0;
  g.state.p2_color = 0;
  return Step::title;
}

// Also runs after each key but Enter in player 1's picker, which returns here. The colours must
// stay untouched, or an arrow's change from 5 to 6 would be lost before it is drawn.
Step run_new_match(Game& g) {
  GameState& s = g.state;
  s.finish_side = 0;
  s.finish_kind = 0;
  s.story_hero = 0;
  s.winner = 0;
  s.arena = 0;
  s.p1_health = 100;
  s.p2_health = 100;
  s.p1_row = 12;
  s.p1_col = 2;
  s.p2_row = 12;
  s.p2_col = 20;
  return Step::pick_p1_color;
}

Step run_load_sprites(Game& g) {
  GameState& s = g.state;
  // The four reads must keep the table's order, records 67 to 70. An attack leaves its pose in
  // body_line or legs_line; this puts the neutral one back.
  g.sprites.restore_data(67);
  s.p1_head = g.sprites.read_data_string();
  s.body_line = g.sprites.read_data_string();
  s.legs_line = g.sprites.read_data_string();
  s.p2_head = g.sprites.read_data_string();
  return Step::fight_round;
}

Step run_end(Game& g) { g.console.end_program(); }

Step run_step(Step step, Game& g) {
  switch (step) {
    case Step::start: return run_start(g);
    case Step::title: return run_title(g);
    case Step::new_match: return run_new_match(g);
    case Step::pick_p1_color: return run_pick_p1_color(g);
    case Step::pick_p2_color: return run_pick_p2_color(g);
    case Step::arena_menu: return run_arena_menu(g);
    case Step::load_sprites: return run_load_sprites(g);
    case Step::fight_round: return run_fight_round(g);
    case Step::p1_punch: return run_p1_punch(g);
    case Step::p2_punch: return run_p2_punch(g);
    case Step::p1_kick: return run_p1_kick(g);
    case Step::p2_kick: return run_p2_kick(g);
    case Step::finish: return run_finish(g);
    case Step::finish_dots: return run_finish_dots(g);
    case Step::finish_melt: return run_finish_melt(g);
    case Step::finish_flash: return run_finish_flash(g);
    case Step::winner_screen: return run_winner_screen(g);
    case Step::story_screen: return run_story_screen(g);
    case Step::end: return run_end(g);
  }
  return Step::end;
}

Step run_steps(Game& g, Step first, const std::function<bool(Step)>& until) {
  Step step = first;
  while (!until(step)) step = run_step(step, g);
  return step;
}

void run_game(Console& console) {
  GameState state;
  Game g{console, state};
  Step step = Step::start;
  for (;;) step = run_step(step, g);  // `end` never returns: end_program throws ProgramExit
}

}  // namespace kazum
