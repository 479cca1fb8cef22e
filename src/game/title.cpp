// The title: the name revealed letter by letter on row 10, " vs. " below it, then one key.
#include <array>
#include <string_view>

#include "console/console.h"
#include "game/delay.h"
#include "game/steps.h"

namespace kazum {
namespace {

struct TitleFrame {
  std::string_view text;
  float pause;  // busy_delay counts after the frame
};

// Each frame starts with the one before, so the name grows without being erased.
constexpr std::array<TitleFrame, 9> kFrames{{
    {"K", 5000},
    {"KA", 5000},
    {"KAZ", 5000},
    {"KAZU", 5000},
    {"KAZUM", 5000},
    {"KAZUM 2", 5000},
    {"KAZUM 2.", 5000},
    {"KAZUM 2.0", 5000},
    {"KAZUM 2.0!", 10000},
}};

}  // namespace

Step run_title(Game& g) {
  Console& con = g.console;
  con.set_screen_reads(ScreenReads::kAnyKey);
  con.clear_screen();
  con.set_color(colour::kLightGreen);
  for (const TitleFrame& frame : kFrames) {
    con.locate(10, 15);
    con.print_line(frame.text);
    busy_delay(con, frame.pause);
  }
  // Two places of row 11 are only selected, never drawn on (kept blank on purpose).
  con.locate(11, 15);
  con.set_color(colour::kRed);
  busy_delay(con, 10000);
  con.locate(11, 17);
  con.set_color(colour::kYellow);
  con.print_line(" vs. ");
  busy_delay(con, 10000);
  con.locate(11, 23);
  con.set_color(colour::kGreen);
  con.wait_key();  // any key goes on; which one is of no interest
  return Step::new_match;
}

}  // namespace kazum
