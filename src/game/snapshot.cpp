/*
 * Copies a run out between two steps, puts it back, and reduces a copy to one 64-bit number. The
 * digest starts from the console's own and mixes in the next step, the sprite cursor and the
 * GameState fields in a fixed order. A field added to GameState must be mixed in too, or runs
 * differing only there would share a digest.
 */
#include "game/snapshot.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/bit_cast.h"
#include "console/console.h"

namespace kazum {

Snapshot take_snapshot(const Game& g, Step next) {
  return Snapshot{next, g.state, g.sprites, g.console.state()};
}

Step restore_snapshot(Game& g, const Snapshot& s) {
  // Game holds a reference, so this overwrites the caller's GameState in place.
  g.state = s.state;
  g.sprites = s.sprites;
  g.console.restore(s.console);
  return s.next;
}

std::uint64_t state_digest(const Snapshot& s) {
  std::uint64_t h = state_digest(s.console);
  const auto mix = [&h](std::uint64_t word) {
    h ^= word;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  };
  const auto real = [&mix](float x) { mix(kazum::bit_cast<std::uint32_t>(x)); };
  const auto text = [&mix](const std::string& t) {
    // The length goes first because the last word is zero-padded: "A" and "A" plus a NUL would
    // otherwise mix alike.
    mix(t.size());
    for (std::size_t i = 0; i < t.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, t.data() + i, std::min<std::size_t>(8, t.size() - i));
      mix(word);
    }
  };
  const GameState& g = s.state;
  mix(static_cast<std::uint64_t>(s.next));
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.sprites.cursor())));
  for (const float x :
       {g.p1_health,   g.p2_health,   g.p1_color,    g.p2_color,    g.finish_side, g.finish_kind,
        g.story_hero,  g.winner,      g.arena,       g.p1_row,      g.p1_col,      g.p2_row,
        g.p2_col,      g.p1_body_row, g.p1_body_col, g.p1_legs_row, g.p1_legs_col, g.p2_body_row,
        g.p2_body_col, g.p2_legs_row, g.p2_legs_col})
    real(x);
  for (const std::string* t : {&g.polled_key, &g.last_key, &g.p1_head, &g.body_line, &g.legs_line,
                               &g.p2_head, &g.floor_line})
    text(*t);
  // Four 16-bit elements per word, the first ending up highest; of 5001 elements the last gets a
  // word alone.
  for (std::size_t i = 0; i < g.block_array.size(); i += 4) {
    std::uint64_t word = 0;
    for (std::size_t j = i; j < i + 4 && j < g.block_array.size(); ++j)
      word = word << 16 | g.block_array[j];
    mix(word);
  }
  return h;
}

}  // namespace kazum
