// Repeats every held key on its own, as a keyboard's auto-repeat does for the last key only:
// both players on one keyboard can hold their keys at once. Fed with key-down and key-up of
// physical keys (never the system's own repeats); the time is a parameter, so any clock drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/key_queue.h"

namespace kazum::platform {

using Nanos = std::chrono::nanoseconds;

struct RepeatTiming {
  Nanos delay{std::chrono::milliseconds(500)};  // from the press to the first repeat
  Nanos interval{Nanos(1'000'000'000 / 30)};    // between repeats
  bool enabled = true;                          // false: the desktop turned repeating off
  friend bool operator==(const RepeatTiming&, const RepeatTiming&) = default;
};

// What desktops commonly use when theirs cannot be read: 500 ms, then 30 per second.
inline constexpr RepeatTiming kDefaultRepeat{};

// The timing from a desktop's settings in milliseconds; out-of-range values (0, absurdly long)
// fall back to the default's.
RepeatTiming repeat_timing_from_ms(long delay_ms, long interval_ms, bool enabled = true);

// Threading: one thread (the port's event loop).
class KeyRepeater {
 public:
  explicit KeyRepeater(RepeatTiming timing = kDefaultRepeat) : timing_(timing) {}

  void set_timing(RepeatTiming timing) { timing_ = timing; }

  // Physical key `physical` went down at `now` and gave `key`: it repeats after the delay, then
  // every interval, until released. Pressing it again restarts its delay. Break never repeats.
  void press(std::uint32_t physical, Key key, Nanos now);
  // The key is up: not one more repeat of it.
  void release(std::uint32_t physical);
  // Every key is up (the window lost the keyboard).
  void release_all() { held_.clear(); }

  // The repeats due at `now`, in the order they fell due. A key whose repeats were missed (the
  // loop woke late) repeats once and skips the rest, keeping its beat: a late wake-up never bursts.
  std::vector<Key> take_due(Nanos now);
  // When the next repeat falls due; nothing while no key is held.
  std::optional<Nanos> next_due() const;

 private:
  struct Held {
    std::uint32_t physical;
    Key key;
    Nanos next;
  };
  RepeatTiming timing_;
  std::vector<Held> held_;  // in press order; one entry per physical key
};

}  // namespace kazum::platform
