// The colour pickers: each player steps a colour 0..246 round a ring with the arrows and
// confirms with Enter. Player 2's picker is drawn beside player 1's on the same screen.
#include <string_view>

#include "console/console.h"
#include "game/keys.h"
#include "game/reals.h"
#include "game/steps.h"

namespace kazum {
namespace {

constexpr float kHighestColor = 246;  // the top of the ring, not the palette's 255

// "      «   »": « over column 7 and » over column 11 of the picker's own frame.
constexpr std::string_view kBracket = "      \xAE   \xAF";

float step_color(float color, std::string_view key) {
  if (key == kRightArrow) return color == kHighestColor ? 0 : color + 1;
  if (key == kLeftArrow) return color == 0 ? kHighestColor : color - 1;
  return color;
}

// Draws the number in the colour it names. The bracket's middle cell above its first digit is
// left as the bracket text drew it: nothing is drawn there in the player's colour.
void draw_color_number(Console& con, int row, int column, float color) {
  set_color_to(con, color);
  con.locate(row, column);
  con.print_number(color);
}

void read_picker_key(Game& g) { g.state.last_key = wait_polled_key(g, g.state.polled_key); }

}  // namespace

Step run_pick_p1_color(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kColorPickerP1);
  con.clear_screen();
  con.set_screen_mode(13);
  con.locate(3, 15);
  con.set_color(colour::kRed);
  con.print_line("KAZUM!--2.0");
  con.locate(5, 1);
  con.print_line("Player 1 Color: ");
  con.locate(6, 1);
  con.set_color(colour::kLightGrey);
  con.print_line(kBracket);
  draw_color_number(con, 7, 8, s.p1_color);
  read_picker_key(g);
  s.p1_color = step_color(s.p1_color, s.last_key);
  return s.last_key == kEnter ? Step::pick_p2_color : Step::new_match;
}

Step run_pick_p2_color(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kColorPickerP2);
  con.set_color(colour::kRed);
  con.locate(5, 18);
  con.print_line("Player 2 Color: ");
  con.locate(6, 18);
  con.set_color(colour::kLightGrey);
  con.print_line(kBracket);
  // Deliberately not blanked first: a shorter number leaves the old one's tail on screen.
  draw_color_number(con, 7, 25, s.p2_color);
  read_picker_key(g);
  s.p2_color = step_color(s.p2_color, s.last_key);
  return s.last_key == kEnter ? Step::arena_menu : Step::pick_p2_color;
}

}  // namespace kazum
