/*
 * Checks the console's random numbers, the two rounding helpers and the clock against exact
 * expected values, with a headless port supplying the time. A draw first steps a 24-bit seed and
 * then returns it divided by 2^24, so the tests read the seed through the probe and compare both
 * without a tolerance. Reseeding replaces the bits above the low eight and keeps those eight,
 * which makes the result depend on earlier draws. The clock tests set or advance the port's time
 * and read it back as single-precision seconds since midnight.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "console/console.h"
#include "console/rounding.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/param_name.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- random numbers

// One wrong value makes every later one meaningless: stop at the first.
TEST(Random, SequenceFromTheStartingSeed) {
  HeadlessPort port;
  Console con(port);
  ASSERT_EQ(test::probe(con).random_seed(), 327680u);
  // The value is the stepped seed over 2^24: 0xB49EC3 is 11837123, and 11837123 / 16777216 =
  // 0.70554751.... A 24-bit integer fits a binary32 exactly, so plain equality holds.
  ASSERT_EQ(static_cast<double>(con.random_unit()), 0.7055475115776062);
  ASSERT_EQ(test::probe(con).random_seed(), 0xB49EC3u);
  ASSERT_EQ(static_cast<double>(con.random_unit()), 0.5334240198135376);
}

TEST(Random, ReseedWithZero) {
  HeadlessPort port;
  Console con(port);
  con.reseed_random(0.0);
  // The starting seed 0x50000 has a low byte of 0 and 0.0 has no bits set, so the whole seed
  // becomes 0.
  ASSERT_EQ(test::probe(con).random_seed(), 327680u & 0xFFu);
  ASSERT_EQ(static_cast<double>(con.random_unit()), 0.7641412615776062);
  ASSERT_EQ(test::probe(con).random_seed(), 12820163u);
}

TEST(Random, ReseedWithOne) {
  HeadlessPort port;
  Console con(port);
  con.reseed_random(1.0);
  // 1.0 is 3FF0 0000 0000 0000 as a binary64. Its two top words combine to 3FF0, which lands in
  // bits 8..23.
  ASSERT_EQ(test::probe(con).random_seed(), 0x3FF000u);
  ASSERT_EQ(static_cast<double>(con.random_unit()), 0.7648736834526062);
  ASSERT_EQ(test::probe(con).random_seed(), 0xC3CEC3u);
}

// Reseeding with 0.0 turns B49EC3 into 0000C3, so the old upper bits are replaced, not mixed in.
// The byte C3 then survives the reseed with 2.0 as well.
TEST(Random, ReseedKeepsTheLowEightBits) {
  HeadlessPort port;
  Console con(port);
  con.random_unit();  // seed B49EC3
  con.reseed_random(0.0);
  ASSERT_EQ(test::probe(con).random_seed(), 0xC3u);
  con.reseed_random(2.0);
  ASSERT_EQ(test::probe(con).random_seed(), 0x4000C3u);
}

struct ReseedCase {
  double x;
  std::uint32_t t;  // the new bits 8..23
};

void PrintTo(const ReseedCase& c, std::ostream* os) { *os << c.x << " -> " << std::hex << c.t; }

class Reseed : public testing::TestWithParam<ReseedCase> {};

// 0.1 shows that both words count: 3FB9 xor 9999 = A620. With a low byte of 0 the seed is exactly
// t << 8.
TEST_P(Reseed, ExclusiveOrOfTheTwoTopWords) {
  HeadlessPort port;
  Console con(port);  // starting seed: low 8 bits 0
  con.reseed_random(GetParam().x);
  EXPECT_EQ(test::probe(con).random_seed(), GetParam().t << 8);
}

// Patterns by hand: 2 = 4000 0000..., 1.5 = 3FF8 0000..., -2 = C000 0000...,
// 1 + 2^-20 = 3FF0 0001..., 0.1 = 3FB9 9999..., the binary32 of 45296.78 = 40E6 1E19....
INSTANTIATE_TEST_SUITE_P(Patterns, Reseed,
                         testing::Values(ReseedCase{2.0, 0x4000}, ReseedCase{1.5, 0x3FF8},
                                         ReseedCase{-2.0, 0xC000},
                                         ReseedCase{1.0 + 1.0 / 1048576.0, 0x3FF1},
                                         ReseedCase{0.1, 0xA620},
                                         ReseedCase{static_cast<double>(45296.78f), 0x5EFF}),
                         test::PrintedName());

// ---------------------------------------------------------------- rounding helpers

struct RoundCase {
  double value;
  int nearest_even;
  int floor;
};

// The exact hexadecimal form comes first because the default six digits print 0.49999997f as 0.5,
// the same as the real half.
void PrintTo(const RoundCase& c, std::ostream* os) {
  *os << std::hexfloat << c.value << std::defaultfloat << " (" << c.value << ")";
}

class Rounding : public testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, NearestEvenAndFloor) {
  EXPECT_EQ(round_half_even(GetParam().value), GetParam().nearest_even);
  EXPECT_EQ(floor_int(GetParam().value), GetParam().floor);
}

// Ties go to the even neighbour: 246.5 gives 246, 197.5 gives 198. The negative rows tell floor
// from truncation: -2.9999 must floor to -3, not -2.
INSTANTIATE_TEST_SUITE_P(
    Table, Rounding,
    testing::Values(RoundCase{2.5, 2, 2}, RoundCase{3.5, 4, 3}, RoundCase{-0.5, 0, -1},
                    RoundCase{-1.5, -2, -2}, RoundCase{-2.5, -2, -3}, RoundCase{0.5, 0, 0},
                    RoundCase{1.5, 2, 1},
                    RoundCase{0.49999997f, 0,
                              0},  // just below a half: not rounded up by adding 0.5
                    RoundCase{2.9999, 3, 2}, RoundCase{-2.9999, -3, -3}, RoundCase{3.0, 3, 3},
                    RoundCase{-3.0, -3, -3}, RoundCase{-0.0, 0, 0}, RoundCase{0.99999994f, 1, 0},
                    RoundCase{246.5, 246, 246}, RoundCase{197.5, 198, 197},
                    RoundCase{-32768.0, -32768, -32768}),
    test::PrintedName());

// ---------------------------------------------------------------- the clock

struct TimeCase {
  TimeOfDay time;
  float seconds;  // the nearest binary32 of the time in seconds
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.time.hours << ":" << c.time.minutes << ":" << c.time.seconds << "." << c.time.hundredths;
}

class TimerSeconds : public testing::TestWithParam<TimeCase> {};

// The same time must give the same seconds whether it is set on the port or comes from
// time_source. 12:34:56.78 is 4529678 hundredths, and that over 100, rounded once, is 45296.78f.
TEST_P(TimerSeconds, HundredthsSinceMidnightRoundedOnce) {
  HeadlessPort port;
  Console con(port);
  port.set_time_of_day(GetParam().time);
  EXPECT_EQ(con.timer_seconds(), GetParam().seconds);
  HeadlessPort source_port;
  Console source_con(source_port);
  source_port.time_source = [t = GetParam().time] { return t; };
  EXPECT_EQ(source_con.timer_seconds(), GetParam().seconds);
}

// Several of these come out one step off when the hundredths are multiplied by 0.01 or added
// to the whole seconds in single precision.
INSTANTIATE_TEST_SUITE_P(
    Times, TimerSeconds,
    testing::Values(TimeCase{{0, 0, 0, 0}, 0.0f}, TimeCase{{0, 0, 0, 5}, 0.05f},
                    TimeCase{{0, 0, 0, 10}, 0.1f}, TimeCase{{0, 0, 1, 68}, 1.68f},
                    TimeCase{{0, 0, 1, 82}, 1.82f}, TimeCase{{1, 0, 0, 1}, 3600.01f},
                    TimeCase{{12, 0, 0, 0}, 43200.0f}, TimeCase{{12, 34, 56, 78}, 45296.78f},
                    TimeCase{{23, 59, 59, 99}, 86399.99f}),
    test::PrintedName());

// Just below 86400 a binary32 moves in steps of 1/128, so 86399.99 is held as 86399.9921875 and
// stays under a full day. One more hundredth wraps to 0, never showing 86400.
TEST(TimerSeconds, JustBeforeAndJustAfterMidnight) {
  HeadlessPort port;
  Console con(port);
  port.set_time_of_day({23, 59, 59, 99});
  const float before = con.timer_seconds();
  EXPECT_LT(before, 86400.0f);
  EXPECT_GT(before, 86399.98f);
  port.advance(10ms);
  EXPECT_EQ(con.timer_seconds(), 0.0f);
  port.advance(10ms);
  EXPECT_EQ(con.timer_seconds(), 0.01f);
}

// 1250 ms is 1.25 s, which binary32 holds exactly at this size, so the sum needs no rounding.
TEST(TimerSeconds, FollowsTheClockSoRerollsFollowToo) {
  HeadlessPort port;
  Console con(port);
  port.set_time_of_day({8, 0, 0, 0});
  EXPECT_EQ(con.timer_seconds(), 28800.0f);
  port.advance(1250ms);
  EXPECT_EQ(con.timer_seconds(), 28801.25f);
}

}  // namespace
}  // namespace kazum
