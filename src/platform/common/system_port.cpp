/*
 * Answers the console's clock calls from the operating system. The time of day comes from the
 * real-time clock, which can be set forwards or back; monotonic_now and sleep_until share
 * steady_clock, so a deadline reckoned from the one is valid for the other.
 */
#include "platform/common/system_port.h"

#include <ctime>
#include <thread>

namespace kazum {

TimeOfDay SystemPort::local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
  TimeOfDay t;
  t.hours = local.tm_hour;
  t.minutes = local.tm_min;
  // A leap second (tm_sec 60) stays within the day's last second.
  t.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Rounds down, so the result stays within 0 to 99: 987,654,321 ns gives 98.
  t.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return t;
}

Nanos SystemPort::monotonic_now() {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemPort::sleep_until(Nanos deadline) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline)));
}

}  // namespace kazum
