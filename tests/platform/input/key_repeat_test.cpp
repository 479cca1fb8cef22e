// Every held key repeats on its own.
#include "platform/input/key_repeat.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kazum::platform {
namespace {

using std::chrono::milliseconds;

constexpr RepeatTiming kTiming{milliseconds(500), milliseconds(40), true};
constexpr Key kX = Key::character('x');
constexpr Key kLeft = Key::extended(scan::kLeft);
constexpr Key kPunch = Key::character('c');
constexpr std::uint32_t kXKey = 27, kLeftKey = 80, kCKey = 6;

// An event loop that looks every millisecond: (milliseconds, key) of every repeat up to `until`.
using Log = std::vector<std::pair<long, Key>>;
void run_until(KeyRepeater& r, long& now_ms, long until_ms, Log& log) {
  for (; now_ms <= until_ms; ++now_ms) {
    for (Key k : r.take_due(milliseconds(now_ms))) log.emplace_back(now_ms, k);
  }
}

std::string shown(const Log& log) {
  std::string s;
  for (const auto& [t, k] : log) s += std::to_string(t) + ":" + std::to_string(k.code) + " ";
  return s;
}

TEST(KeyRepeat, AHeldKeyRepeatsAfterTheDelayAtTheRateAndStopsAtOnceWhenReleased) {
  KeyRepeater r(kTiming);
  Log log;
  long now = 0;
  r.press(kXKey, kX, milliseconds(0));
  run_until(r, now, 499, log);
  EXPECT_TRUE(log.empty()) << shown(log);
  run_until(r, now, 620, log);
  EXPECT_EQ(log, (Log{{500, kX}, {540, kX}, {580, kX}, {620, kX}}));
  r.release(kXKey);
  run_until(r, now, 2000, log);
  EXPECT_EQ(log.size(), 4u) << shown(log);
  EXPECT_FALSE(r.next_due());
}

TEST(KeyRepeat, BothPlayersHoldTheirKeysAndATapStopsNeither) {
  KeyRepeater r(kTiming);
  Log log;
  long now = 0;
  r.press(kXKey, kX, milliseconds(0));  // player 1 holds X
  run_until(r, now, 100, log);
  r.press(kLeftKey, kLeft, milliseconds(100));  // player 2 holds Left
  run_until(r, now, 700, log);
  r.press(kCKey, kPunch, milliseconds(700));  // player 1 taps C
  run_until(r, now, 760, log);
  r.release(kCKey);
  run_until(r, now, 700 + 500 + 40, log);  // C would have repeated from 1200 on
  Log expected;
  for (long t = 500; t <= 1240; t += 40) expected.emplace_back(t, kX);
  for (long t = 600; t <= 1240; t += 40) expected.emplace_back(t, kLeft);
  std::stable_sort(expected.begin(), expected.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  EXPECT_EQ(log, expected) << shown(log);
}

TEST(KeyRepeat, RepeatsDueTogetherComeInTheOrderTheyFellDueAndALateWakeUpDoesNotBurst) {
  KeyRepeater r(kTiming);
  r.press(kLeftKey, kLeft, milliseconds(10));
  r.press(kXKey, kX, milliseconds(5));  // pressed later in the list, due first
  EXPECT_EQ(r.next_due(), milliseconds(505));
  // The loop sleeps through several intervals of both keys: one repeat each, then on the beat.
  EXPECT_EQ(r.take_due(milliseconds(700)), (std::vector<Key>{kX, kLeft}));
  EXPECT_EQ(r.next_due(), milliseconds(705));
  EXPECT_EQ(r.take_due(milliseconds(705)), (std::vector<Key>{kX}));
  EXPECT_EQ(r.take_due(milliseconds(749)), (std::vector<Key>{kLeft, kX}));  // due at 710 and 745
  EXPECT_EQ(r.take_due(milliseconds(750)), (std::vector<Key>{kLeft}));
}

TEST(KeyRepeat, PressingAgainRestartsTheDelayAndFocusLossReleasesEveryKey) {
  KeyRepeater r(kTiming);
  r.press(kXKey, kX, milliseconds(0));
  r.press(kXKey, kX, milliseconds(300));  // a key-down without its key-up (a lost event)
  EXPECT_TRUE(r.take_due(milliseconds(799)).empty());
  EXPECT_EQ(r.take_due(milliseconds(800)), (std::vector<Key>{kX}));
  r.press(kLeftKey, kLeft, milliseconds(800));
  EXPECT_TRUE(r.next_due().has_value());
  r.release_all();
  EXPECT_FALSE(r.next_due().has_value());
  EXPECT_TRUE(r.take_due(milliseconds(5000)).empty());
}

// Held on, a repeating Ctrl+Break would dismiss the error stop's "Hit any key" by itself.
TEST(KeyRepeat, BreakNeverRepeatsAndLeavesTheOtherHeldKeysRepeating) {
  constexpr std::uint32_t kPauseKey = 72;
  KeyRepeater r(kTiming);
  Log log;
  long now = 0;
  r.press(kXKey, kX, milliseconds(0));
  r.press(kPauseKey, Key::break_key(), milliseconds(10));
  run_until(r, now, 3000, log);
  ASSERT_FALSE(log.empty());
  for (const auto& [t, k] : log) EXPECT_EQ(k, kX) << t;
  r.release(kXKey);
  EXPECT_FALSE(r.next_due().has_value());
}

TEST(KeyRepeat, FollowsTheDesktopsTimingAndItsRepeatSwitch) {
  EXPECT_EQ(repeat_timing_from_ms(660, 40),
            (RepeatTiming{milliseconds(660), milliseconds(40), true}));
  EXPECT_EQ(repeat_timing_from_ms(0, 0), kDefaultRepeat);  // unreadable values: the default
  EXPECT_EQ(repeat_timing_from_ms(-1, 100000), kDefaultRepeat);
  EXPECT_EQ(kDefaultRepeat.delay, milliseconds(500));
  EXPECT_EQ(1'000'000'000 / kDefaultRepeat.interval.count(), 30);

  KeyRepeater r(repeat_timing_from_ms(250, 20, false));  // repeating turned off
  r.press(kXKey, kX, milliseconds(0));
  EXPECT_FALSE(r.next_due().has_value());
  EXPECT_TRUE(r.take_due(milliseconds(10000)).empty());
}

}  // namespace
}  // namespace kazum::platform
