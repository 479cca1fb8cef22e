// The real machine's clocks, and its plain sleep.
#include "platform/common/system_port.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kazum {
namespace {

// The clocks alone: no keys ever come.
struct ClockPort : SystemPort {
  void key_starved(KeyQueue& /*queue*/) override { FAIL() << "no key wait expected"; }
};

using namespace std::chrono_literals;

TEST(SystemPort, SleepsUntilItsDeadline) {
  ClockPort port;
  const Nanos deadline = port.monotonic_now() + 2ms;
  port.sleep_until(deadline);
  EXPECT_GE(port.monotonic_now(), deadline);
  port.sleep_until(deadline - 1s);  // a deadline already passed: no sleep at all
}

TEST(SystemPort, LocalTimeIsTheSystemsTimeOfDay) {
  ClockPort port;
  const std::time_t before = std::time(nullptr);
  const TimeOfDay t = port.local_time();
  const std::time_t after = std::time(nullptr);
  std::tm lo{};
  std::tm hi{};
  localtime_r(&before, &lo);
  localtime_r(&after, &hi);
  const auto seconds = [](int h, int m, int s) { return (h * 60 + m) * 60 + s; };
  const int got = seconds(t.hours, t.minutes, t.seconds);
  const int first = seconds(lo.tm_hour, lo.tm_min, lo.tm_sec);
  const int last = seconds(hi.tm_hour, hi.tm_min, hi.tm_sec);
  if (first <= last) {  // not across midnight
    EXPECT_GE(got, first);
    EXPECT_LE(got, last);
  }
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
}

}  // namespace
}  // namespace kazum
