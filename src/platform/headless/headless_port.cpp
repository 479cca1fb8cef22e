/*
 * Runs the console on a simulated clock and supplied keys. Sleeping moves the clock straight to
 * the deadline, and the time of day is reckoned from that same clock, so both advance together
 * unless time_source takes over.
 */
#include "platform/headless/headless_port.h"

#include <cmath>

namespace kazum {
namespace {
constexpr Nanos kDay = std::chrono::hours(24);
}

void HeadlessPort::script_text(std::string_view cp437) {
  for (char c : cp437) script_.push_back(Key::character(static_cast<std::uint8_t>(c)));
}

void HeadlessPort::set_time_of_day(TimeOfDay t) {
  using namespace std::chrono;
  // Base and epoch are set as a pair; local_time adds the time passed since the epoch to the base.
  day_base_ =
      hours(t.hours) + minutes(t.minutes) + seconds(t.seconds) + milliseconds(10 * t.hundredths);
  day_epoch_ = now_;
}

void HeadlessPort::set_seconds_since_midnight(double seconds) {
  day_base_ = Nanos(static_cast<long long>(std::llround(seconds * 1e9)));
  day_epoch_ = now_;
}

TimeOfDay HeadlessPort::local_time() {
  if (time_source) return time_source();
  using namespace std::chrono;
  // Set to 23:59:59 and advanced 2 s, this is 86401 s, which wraps to 00:00:01. The remainder
  // keeps the sign of a negative sum, hence the day added below.
  Nanos t = (day_base_ + (now_ - day_epoch_)) % kDay;
  if (t < Nanos(0)) t += kDay;
  TimeOfDay out;
  out.hours = static_cast<int>(duration_cast<hours>(t).count());
  t -= hours(out.hours);
  out.minutes = static_cast<int>(duration_cast<minutes>(t).count());
  t -= minutes(out.minutes);
  out.seconds = static_cast<int>(duration_cast<seconds>(t).count());
  t -= seconds(out.seconds);
  out.hundredths = static_cast<int>(duration_cast<milliseconds>(t).count() / 10);
  return out;
}

void HeadlessPort::sleep_until(Nanos deadline) {
  Nanos d = deadline > now_ ? deadline - now_ : Nanos(0);
  // A deadline already past is recorded too, as a sleep of 0, and still reaches on_sleep.
  sleeps.push_back(d);
  // Moved before the callback, so that on_sleep sees the time after the sleep.
  if (deadline > now_) now_ = deadline;
  if (on_sleep) on_sleep(d);
}

void HeadlessPort::key_starved(KeyQueue& queue) {
  // One key per call: the script first, then key_source, and the exception only when neither has
  // one.
  if (!script_.empty()) {
    queue.push(script_.front());
    script_.pop_front();
    return;
  }
  if (key_source) {
    if (auto k = key_source()) {
      queue.push(*k);
      return;
    }
  }
  throw ScriptExhausted{};
}

void HeadlessPort::display_quiet() {
  if (on_quiet) on_quiet();
}

}  // namespace kazum
