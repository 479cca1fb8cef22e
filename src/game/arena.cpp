// The arena menu, and the scenery of the chosen arena that every pass of the fight draws.
#include "game/arena.h"

#include <array>
#include <span>
#include <string_view>

#include "console/console.h"
#include "game/steps.h"

namespace kazum {
namespace {

// The order of the console calls for each character of a scenery line.
enum class Order {
  kLocateThenColor,  // locate, set_color, print_line
  kColorThenLocate,  // set_color, locate, print_line
  kColorOnce,        // set_color before the line, then locate, print_line
};

constexpr int kNoLocate = 0;    // row: print where the previous line's newline left the cursor
constexpr int kKeepColor = -1;  // colour: the one already current
constexpr int kFloor = 0;       // column step: the floor, printed once from column 1
constexpr int kLastColumn = 30;

struct SceneryLine {
  int row;
  int color;
  Order order;
  std::string_view text;  // unused for a floor, which prints GameState::floor_line
  int column_step;        // the text is printed at columns 1, 1 + step, ... up to 30
};

constexpr std::string_view kVertical = "\xB3";  // │

constexpr std::array<SceneryLine, 1> kOriginal{{
    {15, colour::kDarkBrown, Order::kLocateThenColor, {}, kFloor},
}};
constexpr std::array<SceneryLine, 2> kIceWorld{{
    {5, colour::kCyan, Order::kLocateThenColor, "V", 1},
    {15, colour::kLightBlue, Order::kLocateThenColor, {}, kFloor},
}};
constexpr std::array<SceneryLine, 1> kGravely{{
    {15, colour::kRed, Order::kColorThenLocate, "^", 1},
}};
// Drawn as rows 15, 17, 16.
constexpr std::array<SceneryLine, 3> kFire{{
    {15, colour::kRed, Order::kColorThenLocate, "^", 1},
    {17, colour::kYellow, Order::kColorThenLocate, "^", 1},
    {16, colour::kOrange, Order::kColorThenLocate, "^", 1},
}};
constexpr std::array<SceneryLine, 3> kMoon{{
    {15, colour::kLightGrey, Order::kLocateThenColor, "=", 1},
    {16, colour::kLightGrey, Order::kLocateThenColor, "=", 1},
    {17, colour::kLightGrey, Order::kLocateThenColor, "=", 1},
}};
// The floors on rows 19 and 20 reach their rows through the newline of the floor above.
constexpr std::array<SceneryLine, 8> kFinale{{
    {15, colour::kGreen, Order::kLocateThenColor, {}, kFloor},
    {5, colour::kRed, Order::kLocateThenColor, {}, kFloor},
    {6, colour::kLightGrey, Order::kColorOnce, kVertical, 1},
    {16, colour::kDimGrey, Order::kColorOnce, "/\\", 2},
    {17, kKeepColor, Order::kColorOnce, kVertical, 1},
    {18, colour::kRed, Order::kLocateThenColor, {}, kFloor},
    {kNoLocate, colour::kRed, Order::kLocateThenColor, {}, kFloor},
    {kNoLocate, colour::kRed, Order::kLocateThenColor, {}, kFloor},
}};

struct Arena {
  std::string_view menu_line;
  std::span<const SceneryLine> scenery;
};

// Arena n is entry n - 1.
constexpr std::array<Arena, 6> kArenas{{
    {"1-Original", kOriginal},
    {"2-Ice World", kIceWorld},
    {"3-Gravely", kGravely},
    {"4-FIRE!!!", kFire},
    {"5-Moon", kMoon},
    {"6-Finale", kFinale},
}};

void set_color_unless_kept(Console& con, int color) {
  if (color != kKeepColor) con.set_color(color);
}

void draw_line(Console& con, const GameState& s, const SceneryLine& line) {
  if (line.column_step == kFloor) {
    if (line.row != kNoLocate) con.locate(line.row, 1);
    set_color_unless_kept(con, line.color);
    con.print_line(s.floor_line);
    return;
  }
  if (line.order == Order::kColorOnce) set_color_unless_kept(con, line.color);
  for (int column = 1; column <= kLastColumn; column += line.column_step) {
    switch (line.order) {
      case Order::kLocateThenColor:
        con.locate(line.row, column);
        set_color_unless_kept(con, line.color);
        break;
      case Order::kColorThenLocate:
        set_color_unless_kept(con, line.color);
        con.locate(line.row, column);
        break;
      case Order::kColorOnce: con.locate(line.row, column); break;
    }
    con.print_line(line.text);
  }
}

}  // namespace

Step run_arena_menu(Game& g) {
  Console& con = g.console;
  con.set_screen_reads(ScreenReads::kTypedLine);
  con.clear_screen();
  con.set_color(colour::kRed);
  con.print_line("Arenas:");
  con.set_color(colour::kYellow);
  int row = 2;
  for (const Arena& arena : kArenas) {
    con.locate(row++, 2);
    con.print_line(arena.menu_line);
  }
  con.set_color(colour::kRed);
  g.state.arena = con.input_number("Select: ");
  return Step::load_sprites;
}

void draw_scenery(Game& g) {
  const GameState& s = g.state;
  for (std::size_t i = 0; i < kArenas.size(); ++i) {
    if (s.arena == static_cast<float>(i + 1)) {
      for (const SceneryLine& line : kArenas[i].scenery) draw_line(g.console, s, line);
      return;
    }
  }
  // Any other number: the message at the cursor and colour the health boxes left.
  g.console.print_line("Incorrect Arena Selected.");
}

}  // namespace kazum
