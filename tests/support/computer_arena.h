// Whole matches against the computer with no window: the headless port, a clock that only the
// two hands move, and on player 1's side a scripted person (who walks in and punches as fast as
// a person can, 8 keys a second, seeing the screen about 200 ms late) or a second computer.
// Shared by the win-rate tests and the figures program (tools/computer_figures.sh).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kazum::test {

struct ArenaConfig {
  int computer_level = 2;  // player 2
  int p1_computer = 0;     // 0: the scripted person fights player 1; 1..3: a computer does
  int matches = 20;        // in one run, one after the other
  bool p1_black = false;   // the scripted person takes colour 0 at once: its fighter unseen
  std::uint64_t seed = 1;
};

struct ArenaResult {
  int matches = 0;  // matches that reached the winner screen
  int p1_wins = 0;
  int p2_wins = 0;
  std::chrono::nanoseconds longest_match{0};  // game time, from player 1's picker to the winner
  bool stuck = false;                         // a screen waited with neither hand meaning to press
  std::string stuck_on;
  int p2_colour_bad = 0;  // pickers where the computer chose a colour black, dark or like p1's
  int p2_presses_too_fast = 0;  // computer presses closer together than 125 ms
  int p2_pressed_p1_keys = 0;
  // The computer's own cost: processor time in its calls (reading the frames, deciding), and the
  // game time the fights lasted.
  std::chrono::nanoseconds p2_thinking{0};
  std::chrono::nanoseconds fight_time{0};
};

ArenaResult play_arena(const ArenaConfig& config);

}  // namespace kazum::test
