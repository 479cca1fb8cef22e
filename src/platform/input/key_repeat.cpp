/*
 * Keeps one entry per held key with the time its next repeat is due. A port can sleep until
 * next_due, then collect the keys with take_due, which moves each entry on.
 */
#include "platform/input/key_repeat.h"

#include <algorithm>

namespace kazum::platform {

RepeatTiming repeat_timing_from_ms(long delay_ms, long interval_ms, bool enabled) {
  RepeatTiming t;
  t.enabled = enabled;
  // Each value falls back separately: a delay of 0 with an interval of 50 gives 500 ms, then 50
  // ms. Refusing an interval of 0 also keeps take_due from dividing by zero.
  if (delay_ms > 0 && delay_ms <= 10'000) t.delay = std::chrono::milliseconds(delay_ms);
  if (interval_ms > 0 && interval_ms <= 10'000) t.interval = std::chrono::milliseconds(interval_ms);
  return t;
}

void KeyRepeater::press(std::uint32_t physical, Key key, Nanos now) {
  release(physical);
  // Break does not repeat on a PC keyboard: held on, it would answer the error stop's "Hit any
  // key" by itself.
  if (!timing_.enabled || key.kind == Key::Kind::kBreak) return;
  held_.push_back({physical, key, now + timing_.delay});
}

void KeyRepeater::release(std::uint32_t physical) {
  std::erase_if(held_, [&](const Held& h) { return h.physical == physical; });
}

std::vector<Key> KeyRepeater::take_due(Nanos now) {
  std::vector<Held*> due;
  for (Held& h : held_) {
    if (h.next <= now) due.push_back(&h);
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const Held* a, const Held* b) { return a->next < b->next; });
  std::vector<Key> keys;
  keys.reserve(due.size());
  for (Held* h : due) {
    keys.push_back(h->key);
    h->next += timing_.interval;
    // Due at 500 ms, interval 100, woken at 750: next becomes 600, then 600 + (150 / 100 + 1) *
    // 100 = 800, still on the beat.
    if (h->next <= now)
      h->next += ((now - h->next) / timing_.interval + 1) * timing_.interval;  // skip the missed
  }
  return keys;
}

std::optional<Nanos> KeyRepeater::next_due() const {
  if (held_.empty()) return std::nullopt;
  return std::min_element(held_.begin(), held_.end(),
                          [](const Held& a, const Held& b) { return a.next < b.next; })
      ->next;
}

}  // namespace kazum::platform
