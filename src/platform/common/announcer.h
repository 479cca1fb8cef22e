// The screen in words for screen readers: every screen is text in cells, so a cell's pixels are
// one glyph in one colour, or drawing that says nothing. The page puts each line in its live
// region and the desktop (--announce) prints it on stdout; both say a screen once it settles
// (kSettle after its frame while the game waits for a key, kStill in any case), nothing while
// frames keep coming (the melt), at most one line each kGap, and only words that are new.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/display.h"
#include "console/screen_reads.h"

namespace kazum::platform {

struct ScreenCells {
  static constexpr int kMaxCells = 80 * 30;
  std::uint64_t screen = 0;  // the console's screens_begun: which screen it is
  ScreenReads reads = ScreenReads::kNothing;
  int rows = 0;
  int columns = 0;
  Palette palette{};
  // Row by row: the code each cell shows (' ' a blank cell, 0 one that shows no text: only the
  // printable codes, the full block and the cross "┼" are read), and its colour.
  std::uint8_t codes[kMaxCells] = {};
  std::uint8_t inks[kMaxCells] = {};
};

// The frame's cells; `screen` and `reads` are the caller's to fill.
void read_cells(const Frame& frame, ScreenCells& out);

// The screen's rows of words (an empty string for a row without words); in the fight and the
// pickers one row that says it all ("Player 1: 70, Player 2: 100, touching").
std::vector<std::string> screen_rows(const ScreenCells& cells);

// A palette colour (0..63 levels) as a player would name it: "dark red", "light blue", "grey".
std::string colour_name(Rgb6 c);

class Announcer {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kSettle{300};
  static constexpr Millis kStill{1500};
  static constexpr Millis kGap{500};

  // How long after `now` a line may be said (zero: now).
  Millis wait(Millis now) const;
  // The line to say for the screen in `cells` at `now` (a time wait() allows), empty when it has
  // no new words. Within one screen only the rows that changed are said (the typed line).
  std::string say(const ScreenCells& cells, Millis now);

 private:
  std::vector<std::string> said_rows_;
  std::uint64_t said_screen_ = ~std::uint64_t{0};
  std::string said_line_;
  bool said_any_ = false;
  Millis said_at_{0};
};

}  // namespace kazum::platform
