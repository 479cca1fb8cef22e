// The one record of every variable of the game, created once per run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kazum {

// Numbers are binary32 even where they only hold whole numbers, compared exactly; texts are
// byte strings of code page 437 codes (a key string may hold a NUL).
struct GameState {
  float p1_health = 0, p2_health = 0;
  float p1_color = 0, p2_color = 0;
  float finish_side = 0;
  float finish_kind = 0;
  float story_hero = 0;
  float winner = 0;
  float arena = 0;
  float p1_row = 0, p1_col = 0;
  float p2_row = 0, p2_col = 0;
  std::string polled_key, last_key;
  std::string p1_head, body_line, legs_line, p2_head;
  std::string floor_line;
  float p1_body_row = 0, p1_body_col = 0, p1_legs_row = 0, p1_legs_col = 0;
  float p2_body_row = 0, p2_body_col = 0, p2_legs_row = 0, p2_legs_col = 0;
  std::array<std::uint16_t, 5001> block_array{};
};

}  // namespace kazum
