// A port for tests, tools and benchmarks: a clock that only moves when told (or when the game
// sleeps), sleeps that return at once and are recorded, and keys delivered from a script one at
// a time whenever the game waits for a key.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key_queue.h"
#include "console/port.h"

namespace kazum {

// Thrown on the game thread when it waits for a key and the script has none left, so a test
// that forgot a key fails at once instead of hanging.
struct ScriptExhausted {};

class HeadlessPort : public ConsolePort {
 public:
  // ---- keys ----
  void script(Key key) { script_.push_back(key); }
  void script(std::initializer_list<Key> keys) { script_.insert(script_.end(), keys); }
  // Every byte as an ordinary key (code page 437 codes).
  void script_text(std::string_view cp437);
  std::size_t keys_left() const { return script_.size(); }
  // Asked for a key when the script is empty; return nullopt to end (ScriptExhausted).
  std::function<std::optional<Key>()> key_source;

  // ---- clock ----
  // The local time of day moves with monotonic time from the moment it is set.
  void set_time_of_day(TimeOfDay t);
  void set_seconds_since_midnight(double seconds);
  void advance(Nanos d) { now_ += d; }
  // Overrides local_time() entirely when set.
  std::function<TimeOfDay()> time_source;

  // ---- observations ----
  std::vector<Nanos> sleeps;            // every sleep asked for, in order
  std::function<void(Nanos)> on_sleep;  // runs on the game thread at each sleep
  std::function<void()> on_quiet;       // runs at each display_quiet notice
  int beeps = 0;
  bool pacing = false;

  // ConsolePort
  TimeOfDay local_time() override;
  Nanos monotonic_now() override { return now_; }
  void sleep_until(Nanos deadline) override;
  void beep() override { ++beeps; }
  bool pace_block_copies() override { return pacing; }
  void key_starved(KeyQueue& queue) override;
  void display_quiet() override;

 private:
  std::deque<Key> script_;
  Nanos now_{0};
  Nanos day_base_{0};   // time of day at day_epoch_
  Nanos day_epoch_{0};  // monotonic time when the time of day was set
};

}  // namespace kazum
