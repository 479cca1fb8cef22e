// The real machine's port: sleeps block until their deadline and a quit request ends them, now
// and for every later sleep.
#include "platform/common/system_port.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace kazum {
namespace {

using namespace std::chrono_literals;

TEST(SystemPort, InterruptEndsASleepInProgress) {
  SystemPort port;
  std::thread sleeper([&] { port.sleep_until(port.monotonic_now() + 1h); });
  // Whether the sleep has begun or not, the interrupt must end it: the join would hang otherwise.
  port.interrupt();
  sleeper.join();
}

TEST(SystemPort, EverySleepAfterAnInterruptReturnsAtOnce) {
  SystemPort port;
  port.interrupt();
  for (int i = 0; i < 3; ++i) port.sleep_until(port.monotonic_now() + 1h);
  SUCCEED();
}

TEST(SystemPort, SleepsUntilItsDeadline) {
  SystemPort port;
  const Nanos deadline = port.monotonic_now() + 2ms;
  port.sleep_until(deadline);
  EXPECT_GE(port.monotonic_now(), deadline);
  port.sleep_until(deadline - 1s);  // a deadline already passed: no sleep at all
}

TEST(SystemPort, LocalTimeIsTheSystemsTimeOfDay) {
  SystemPort port;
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
