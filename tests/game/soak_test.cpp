// A long run of random keys through the whole game on the headless console: many matches, the
// movement and health invariants checked before every step, no end of the program at all (the
// game has no way to the error stop, and Escape is kept away from the two closing screens),
// and resident memory flat from the first match on.
//
// The number of keys comes from KAZUM_SOAK_KEYS (default 100000, some seconds under the
// sanitizers); a million keys is KAZUM_SOAK_KEYS=1000000. The keys are the same on every run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/game_rig.h"
#include "support/keys.h"
#include "support/memory.h"
#include "support/screen_reader.h"
#include "support/step_name.h"

namespace kazum {
namespace {

using test::ch;
using test::kBackspace;
using test::kDown;
using test::kEnter;
using test::kEscape;
using test::kF1;
using test::kHome;
using test::kLeft;
using test::kRight;
using test::kUp;

constexpr long kDefaultKeys = 100000;

long soak_keys() {
  if (const char* v = std::getenv("KAZUM_SOAK_KEYS")) {
    const long n = std::strtol(v, nullptr, 10);
    if (n > 0) return n;
  }
  return kDefaultKeys;
}

using test::memory_in_use;
using test::resident_bytes;

struct WeightedKey {
  Key key;
  double weight;
};

// Everywhere but the arena menu: the fight's keys first. Player 1 steps right and player 2
// left a little more often than back, so the fighters meet and matches end.
const std::vector<WeightedKey> kPlayKeys = {
    {ch('x'), 6}, {ch('X'), 1}, {ch('z'), 3}, {ch('Z'), 1}, {kLeft, 7},
    {kRight, 4},  {ch('c'), 3}, {ch('C'), 1}, {ch(' '), 3}, {ch('0'), 3},
    {ch('1'), 3}, {kEnter, 3},  {kUp, 1},     {kDown, 1},   {kF1, 1},
    {ch('M'), 1}, {ch('K'), 1}, {ch('q'), 1}, {ch('a'), 1}, {kEscape, 1},
};
// The arena menu's line: digits and Enter mostly, and what makes the line editor work (a
// sign, a point, an exponent, letters, editing keys, Escape).
const std::vector<WeightedKey> kMenuKeys = {
    {ch('1'), 3},    {ch('2'), 3}, {ch('3'), 3}, {ch('4'), 3}, {ch('5'), 3},
    {ch('6'), 3},    {ch('0'), 2}, {ch('7'), 1}, {ch('9'), 1}, {kEnter, 6},
    {ch('.'), 1},    {ch('-'), 1}, {ch('E'), 1}, {ch('a'), 1}, {ch('&'), 1},
    {kBackspace, 1}, {kLeft, 1},   {kRight, 1},  {kHome, 1},   {kEscape, 1},
};

class KeyDealer {
 public:
  explicit KeyDealer(const std::vector<WeightedKey>& keys) : keys_(keys) {
    std::vector<double> w;
    for (const auto& k : keys) w.push_back(k.weight);
    pick_ = std::discrete_distribution<std::size_t>(w.begin(), w.end());
  }
  Key deal(std::mt19937& rng) { return keys_[pick_(rng)].key; }

 private:
  const std::vector<WeightedKey>& keys_;
  std::discrete_distribution<std::size_t> pick_;
};

bool health_ok(float h) { return h >= 0 && h <= 100 && std::fmod(h, 10.0f) == 0; }

TEST(SoakTest, RandomKeysOverManyMatches) {
  const long total_keys = soak_keys();
  test::GameRig rig;
  HeadlessPort& port = rig.port;
  Console& con = rig.con;
  GameState& state = rig.state;
  Game& g = rig.g;

  std::mt19937 rng(20240607);
  KeyDealer play(kPlayKeys);
  KeyDealer menu(kMenuKeys);
  Step current = Step::start;
  long keys = 0;
  port.key_source = [&]() -> std::optional<Key> {
    ++keys;
    Key k = (current == Step::arena_menu ? menu : play).deal(rng);
    // Escape ends the program on the two closing screens; there any other key goes on.
    if (k == kEscape && (current == Step::winner_screen || current == Step::story_screen))
      k = ch('e');
    return k;
  };

  bool in_match = false;
  long matches = 0, melts = 0, dots = 0, bad = 0;
  std::int64_t rss_after_first = 0, used_after_first = 0;
  auto before = [&](Step next) {
    port.sleeps.clear();  // the port's record of sleeps is the test's, not the game's, memory
    if (current == Step::story_screen && next == Step::new_match && ++matches == 1) {
      rss_after_first = resident_bytes();
      used_after_first = memory_in_use();
    }
    melts += next == Step::finish_melt;
    dots += next == Step::finish_dots;
    if (current == Step::new_match) in_match = true;  // the match fields hold from here on
    current = next;
    if (in_match && bad < 10) {
      const bool ok = state.p1_col >= 2 && state.p2_col <= 30 && state.p2_col - state.p1_col >= 3 &&
                      health_ok(state.p1_health) && health_ok(state.p2_health);
      if (!ok) {
        ++bad;
        ADD_FAILURE() << "after key " << keys << ", before " << test::step_name(next) << ": p1_col "
                      << state.p1_col << ", p2_col " << state.p2_col << ", p1_health "
                      << state.p1_health << ", p2_health " << state.p2_health;
      }
    }
    return keys >= total_keys;
  };

  try {
    run_steps(g, Step::start, before);
  } catch (const ProgramExit& e) {
    FAIL() << "the program ended (code " << e.code << ") after " << keys << " keys:\n"
           << test::ScreenReader(con).dump();
  }
  const std::int64_t rss_end = resident_bytes();
  const std::int64_t used_end = memory_in_use();

  RecordProperty("keys", std::to_string(keys));
  RecordProperty("matches", std::to_string(matches));
  RecordProperty("memory_growth_bytes", std::to_string(used_end - used_after_first));
  std::printf(
      "%ld keys, %ld matches (%ld melts, %ld dots); after the first match and at the "
      "end: resident %lld and %lld KiB, in use %lld and %lld KiB\n",
      keys, matches, melts, dots, static_cast<long long>(rss_after_first / 1024),
      static_cast<long long>(rss_end / 1024), static_cast<long long>(used_after_first / 1024),
      static_cast<long long>(used_end / 1024));

  ASSERT_GE(matches, 2) << "too few keys for a soak: raise KAZUM_SOAK_KEYS";
  EXPECT_GT(melts, 0);
  EXPECT_GT(dots, 0);
  EXPECT_LE(used_end - used_after_first, 1 << 20)
      << "memory in use grew from " << used_after_first << " to " << used_end << " bytes";
}

}  // namespace
}  // namespace kazum
