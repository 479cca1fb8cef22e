// The fight loop's pass: both health boxes, the scenery and both fighters on an empty screen,
// then one key, which moves a fighter, starts an attack or only leads to the next redraw.
#include "game/fight.h"

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "game/arena.h"
#include "game/keys.h"
#include "game/reals.h"

namespace kazum {
namespace {

// Code page 437 bytes.
constexpr std::string_view kBoxTop =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF";  // ┌──────────┐
constexpr std::string_view kBoxMiddle = "\xB3          \xB3";  // │          │
constexpr std::string_view kBoxMiddleP1 =
    "\xB3          \xB3 --";  // player 1's box alone has the tail
constexpr std::string_view kBoxBottom =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";  // └──────────┘
constexpr std::string_view kFullBar = "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB";  // ten █
constexpr std::string_view kBlock = "\xDB";                                        // █

// The yellow blocks over the red bar on row 2: one per 10 health, from column `left` + 1.
void draw_health_blocks(Console& c, float health, float left) {
  const float n = health / 10;  // computed once, before the loop
  for (float i = 1; i <= n; i = i + 1) {
    locate_at(c, 2, left + i);
    c.set_color(colour::kYellow);
    c.print_line(kBlock);
  }
}

// The GameState fields of one fighter.
struct FighterFields {
  float GameState::*color;
  float GameState::*row;
  float GameState::*col;
  std::string GameState::*head;
  float GameState::*body_row;
  float GameState::*body_col;
  float GameState::*legs_row;
  float GameState::*legs_col;
};

constexpr std::array<FighterFields, 2> kFighters{{
    {.color = &GameState::p1_color,
     .row = &GameState::p1_row,
     .col = &GameState::p1_col,
     .head = &GameState::p1_head,
     .body_row = &GameState::p1_body_row,
     .body_col = &GameState::p1_body_col,
     .legs_row = &GameState::p1_legs_row,
     .legs_col = &GameState::p1_legs_col},
    {.color = &GameState::p2_color,
     .row = &GameState::p2_row,
     .col = &GameState::p2_col,
     .head = &GameState::p2_head,
     .body_row = &GameState::p2_body_row,
     .body_col = &GameState::p2_body_col,
     .legs_row = &GameState::p2_legs_row,
     .legs_col = &GameState::p2_legs_col},
}};

// One row of the key dispatch. Rows are tried in order and the first that matches decides, so
// each movement key's guard row stands before its move row.
struct DispatchRule {
  std::string_view key;                         // a whole key string
  std::string_view other_key = {};              // the same rule for a second key string
  bool any_key = false;                         // the last row: every key string
  bool (*guard)(const GameState& s) = nullptr;  // nullptr: no further condition
  float GameState::*column = nullptr;           // the column moved, or nullptr
  float delta = 0;                              // columns moved
  Step next = Step::fight_round;

  bool matches(const GameState& s) const {
    const bool key_matches =
        any_key || s.last_key == key || (!other_key.empty() && s.last_key == other_key);
    return key_matches && (guard == nullptr || guard(s));
  }
};

constexpr bool p1_at_left_wall(const GameState& s) { return s.p1_col == 2; }
constexpr bool p2_at_right_wall(const GameState& s) { return s.p2_col == 30; }
constexpr bool p1_touches_p2(const GameState& s) { return s.p1_col == s.p2_col - 3; }
constexpr bool p2_touches_p1(const GameState& s) { return s.p2_col == s.p1_col + 3; }

constexpr std::array<DispatchRule, 13> kDispatch{{
    {.key = "Z", .other_key = "z", .guard = p1_at_left_wall},
    {.key = kRightArrow, .guard = p2_at_right_wall},
    {.key = "X", .other_key = "x", .guard = p1_touches_p2},
    {.key = kLeftArrow, .guard = p2_touches_p1},
    {.key = kRightArrow, .column = &GameState::p2_col, .delta = +1},
    {.key = kLeftArrow, .column = &GameState::p2_col, .delta = -1},
    {.key = "Z", .other_key = "z", .column = &GameState::p1_col, .delta = -1},
    {.key = "X", .other_key = "x", .column = &GameState::p1_col, .delta = +1},
    {.key = "0", .next = Step::p2_punch},
    {.key = "1", .next = Step::p2_kick},
    {.key = " ", .next = Step::p1_kick},
    {.key = "C", .other_key = "c", .next = Step::p1_punch},
    {.key = "", .any_key = true},
}};

}  // namespace

Step run_fight_round(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;
  c.set_screen_reads(ScreenReads::kFight);
  c.clear_screen();
  if (s.p1_health == 0) return Step::finish;
  if (s.p2_health == 0) return Step::finish;
  draw_p1_hud(g);
  draw_p2_hud(g);
  s.floor_line = std::string(31, '\xC4');  // 31 × ─
  draw_scenery(g);
  draw_fighters(g);
  s.last_key = wait_polled_key(g, s.polled_key);
  return dispatch_key(g);
}

void draw_p1_hud(Game& g) {
  Console& c = g.console;
  c.locate(1, 1);
  c.set_color(colour::kLightGreen);
  c.print_line(kBoxTop);
  c.print_line(kBoxMiddleP1);
  c.print_line(kBoxBottom);
  c.print_line("  Player 1");
  c.locate(2, 2);
  c.set_color(colour::kRed);
  c.print_line(kFullBar);
  draw_health_blocks(c, g.state.p1_health, 1);
}

void draw_p2_hud(Game& g) {
  Console& c = g.console;
  c.locate(1, 18);
  c.set_color(colour::kLightGreen);
  c.print_line(kBoxTop);
  c.locate(2, 18);
  c.print_line(kBoxMiddle);
  c.locate(3, 18);
  c.print_line(kBoxBottom);
  c.locate(4, 18);
  c.print_line("  Player 2");
  c.set_color(colour::kRed);
  c.locate(2, 19);
  c.print_line(kFullBar);
  draw_health_blocks(c, g.state.p2_health, 18);
}

void draw_fighters(Game& g) {
  Console& c = g.console;
  GameState& s = g.state;
  for (const FighterFields& f : kFighters) {
    set_color_to(c, s.*f.color);
    locate_at(c, s.*f.row, s.*f.col);
    c.print_line(s.*f.head);
    s.*f.body_row = s.*f.row + 1;
    s.*f.body_col = s.*f.col;
    s.*f.legs_row = s.*f.body_row + 1;
    s.*f.legs_col = s.*f.body_col;
    locate_at(c, s.*f.body_row, s.*f.body_col);
    c.print_line(s.body_line);
    locate_at(c, s.*f.legs_row, s.*f.legs_col);
    c.print_line(s.legs_line);
  }
}

Step dispatch_key(Game& g) {
  GameState& s = g.state;
  for (const DispatchRule& rule : kDispatch) {
    if (!rule.matches(s)) continue;
    if (rule.column != nullptr) s.*rule.column = s.*rule.column + rule.delta;
    return rule.next;
  }
  return Step::fight_round;  // not reached: the last rule takes every key
}

}  // namespace kazum
