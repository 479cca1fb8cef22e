// The finishing moves: the announcement over the last fight screen, the random choice of
// effect, and the effects themselves (dots; melt followed by the flash).
#include <array>
#include <string_view>

#include "console/console.h"
#include "console/rounding.h"
#include "game/reals.h"
#include "game/steps.h"

namespace kazum {
namespace {

// Every effect works on player 1's rows, whoever won: deliberate.

// What the effect roll leads to. The roll only gives 0, 1 or 2; 3 and 4 are kept because they
// are part of the game's table, and any value not listed shows the dots.
struct FinishChoice {
  float kind;
  Step next;
};
constexpr std::array<FinishChoice, 5> kFinishChoices{{
    {0, Step::finish_melt},
    {1, Step::finish_dots},
    {2, Step::finish_melt},
    {3, Step::finish_flash},
    {4, Step::finish_melt},
}};
constexpr Step kOtherFinish = Step::finish_dots;

Step choose_finish(float kind) {
  for (const FinishChoice& c : kFinishChoices) {
    if (c.kind == kind) return c.next;
  }
  return kOtherFinish;
}

// A random whole number 0 to n - 1: the integer part of random_unit() * n, worked in double
// and stored as a real.
float random_whole(Console& con, int n) {
  con.reseed_random(static_cast<double>(con.timer_seconds()));
  return static_cast<float>(floor_int(static_cast<double>(con.random_unit()) * n));
}

constexpr int kMeltPasses = 5000;
constexpr int kMeltSquare = 49;     // pixels on a side
constexpr int kMeltXChoices = 271;  // left edges 0..270
constexpr int kMeltYChoices = 150;  // top edges 0..149
constexpr int kPlainCopy = 3;       // put_block action: the block replaces the screen
constexpr int kFlashPasses = 10;

}  // namespace

Step run_finish(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kAnyKey);
  con.locate(8, 10);
  con.set_color(colour::kRed);
  con.print_line("FINISH HIM/HER!");
  s.p1_head = con.wait_key();
  s.finish_kind = random_whole(con, 3);
  if (s.winner == 1) {
    s.finish_side = 1;
  } else if (s.winner == 2) {
    s.finish_side = 2;
  }
  return choose_finish(s.finish_kind);
}

// Still in the announcement's red.
Step run_finish_dots(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kAnyKey);
  locate_at(con, s.p1_row, s.p1_col);
  con.print_line(":.:");
  locate_at(con, s.p1_body_row, s.p1_body_col);
  con.print_line(".:.");
  locate_at(con, s.p1_legs_row, s.p1_legs_col);
  con.print_line(":..");
  s.p1_head = con.wait_key();
  return Step::winner_screen;
}

// Each pass copies one 49 by 49 square of the picture one pixel lower; its top row shows twice.
// No pause of its own: put_block paces itself where the port asks for it, so the melt is seen.
Step run_finish_melt(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  for (float melt_pass = 1; melt_pass <= kMeltPasses; melt_pass = melt_pass + 1) {
    const float melt_x = random_whole(con, kMeltXChoices);
    const float melt_y = random_whole(con, kMeltYChoices);
    con.get_block(round_half_even(melt_x), round_half_even(melt_y),
                  round_half_even(melt_x + (kMeltSquare - 1)),
                  round_half_even(melt_y + (kMeltSquare - 1)), s.block_array);
    con.put_block(round_half_even(melt_x), round_half_even(melt_y + 1), s.block_array, kPlainCopy);
  }
  return Step::finish_flash;
}

// Prints the key read after the announcement (in p1_head) twenty times. With winner 2 the first
// print lands where the announcement left the cursor, row 9 column 1; the rest land at player
// 1's place and on column 1 of the row below it, where each print_line leaves the cursor.
Step run_finish_flash(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kAnyKey);
  if (s.finish_side == 1) locate_at(con, s.p1_row, s.p1_col);
  for (float flash_pass = 1; flash_pass <= kFlashPasses; flash_pass = flash_pass + 1) {
    con.set_color(colour::kRed);
    con.print_line(s.p1_head);
    locate_at(con, s.p1_row, s.p1_col);
    con.set_color(colour::kYellow);
    con.print_line(s.p1_head);
  }
  locate_at(con, s.p1_row, s.p1_col);
  con.set_color(colour::kRed);
  con.print_line(":.:");
  s.p1_head = con.wait_key();
  return Step::winner_screen;
}

}  // namespace kazum
