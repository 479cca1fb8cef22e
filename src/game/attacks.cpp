// The four attacks: show the attacker's stretched arm or leg over the current pass, pause, and
// take 10 health from the opponent when the two fighters touch.
#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "game/delay.h"
#include "game/reals.h"
#include "game/steps.h"

namespace kazum {
namespace {

// Everything in which the four attacks differ.
struct Attack {
  Step step;
  std::int16_t record;           // sprite record of the pose
  std::string GameState::*line;  // the fighter line the pose replaces
  float GameState::*row;         // where draw_fighters put that line this pass
  float GameState::*col;
  float GameState::*color;  // the attacker's colour
  // In reach when reach_col = other_col + reach_offset: the fighters stand 3 columns apart.
  float GameState::*reach_col;
  float GameState::*other_col;
  float reach_offset;
  float GameState::*health;  // the opponent's health
  float winner;              // the attacker's number
};

constexpr std::array<Attack, 4> kAttacks{{
    {.step = Step::p1_punch,
     .record = 65,
     .line = &GameState::body_line,
     .row = &GameState::p1_body_row,
     .col = &GameState::p1_body_col,
     .color = &GameState::p1_color,
     .reach_col = &GameState::p2_col,
     .other_col = &GameState::p1_col,
     .reach_offset = +3,
     .health = &GameState::p2_health,
     .winner = 1},
    {.step = Step::p2_punch,
     .record = 66,
     .line = &GameState::body_line,
     .row = &GameState::p2_body_row,
     .col = &GameState::p2_body_col,
     .color = &GameState::p2_color,
     .reach_col = &GameState::p1_col,
     .other_col = &GameState::p2_col,
     .reach_offset = -3,
     .health = &GameState::p1_health,
     .winner = 2},
    {.step = Step::p1_kick,
     .record = 72,
     .line = &GameState::legs_line,
     .row = &GameState::p1_legs_row,
     .col = &GameState::p1_legs_col,
     .color = &GameState::p1_color,
     .reach_col = &GameState::p2_col,
     .other_col = &GameState::p1_col,
     .reach_offset = +3,
     .health = &GameState::p2_health,
     .winner = 1},
    {.step = Step::p2_kick,
     .record = 71,
     .line = &GameState::legs_line,
     .row = &GameState::p2_legs_row,
     .col = &GameState::p2_legs_col,
     .color = &GameState::p2_color,
     .reach_col = &GameState::p1_col,
     .other_col = &GameState::p2_col,
     .reach_offset = -3,
     .health = &GameState::p1_health,
     .winner = 2},
}};

constexpr float kAttackPause = 1000;  // busy_delay counts
constexpr float kDamage = 10;

const Attack& attack_for(Step step) {
  for (const Attack& a : kAttacks) {
    if (a.step == step) return a;
  }
  return kAttacks.front();  // not reached: every attack step has its row
}

Step run_attack(Game& g, Step step) {
  const Attack& a = attack_for(step);
  Console& c = g.console;
  GameState& s = g.state;
  g.sprites.restore_data(a.record);
  s.*a.line = g.sprites.read_data_string();
  set_color_to(c, s.*a.color);
  locate_at(c, s.*a.row, s.*a.col);
  c.print_line(s.*a.line);
  busy_delay(c, kAttackPause);
  if (s.*a.reach_col == s.*a.other_col + a.reach_offset) s.*a.health = s.*a.health - kDamage;
  // Tested whether or not this attack hit.
  if (s.*a.health == 0) {
    s.winner = a.winner;
    return Step::finish;
  }
  return Step::load_sprites;
}

}  // namespace

Step run_p1_punch(Game& g) { return run_attack(g, Step::p1_punch); }
Step run_p2_punch(Game& g) { return run_attack(g, Step::p2_punch); }
Step run_p1_kick(Game& g) { return run_attack(g, Step::p1_kick); }
Step run_p2_kick(Game& g) { return run_attack(g, Step::p2_kick); }

}  // namespace kazum
