#include "platform/net/predicting_guest.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "console/console.h"
#include "game/driver.h"
#include "platform/common/trace.h"
#include "platform/net/net_roles.h"

namespace kazum::net {

using replay::Event;

// ---------------------------------------------------------------- LinkFeed

void LinkFeed::pump(std::deque<Event>& into, std::size_t room) {
  const Nanos now = live_.monotonic_now();
  const auto take = [&] {
    while (room > 0) {
      std::optional<Message> m = host_.next();
      if (!m) break;
      if (m->kind != Message::Kind::kEvent) continue;
      into.push_back(std::move(m->event));
      --room;
    }
  };
  // What the link read before goes first: the link reads on only while the guest has room, so
  // that the transport's flow control holds a host that sends faster back.
  take();
  if (room == 0) {
    // The host must still hear that this side is here.
    if (now - alive_sent_ >= Link::kAliveEvery && host_.send(alive_line(), now)) alive_sent_ = now;
    return;
  }
  host_.pump(now);
  alive_sent_ = now;
  take();
}

void LinkFeed::send_key(const Key& key) {
  host_.send(key_line(key), live_.monotonic_now());
  if (platform::tracing())
    platform::trace("net-key-sent", live_.monotonic_now(), "key " + replay::key_word(key));
}

void LinkFeed::wait(Nanos deadline, const KeyQueue& pressed) {
  const Nanos now = live_.monotonic_now();
  if (!pressed.empty()) return;
  if (wait_network) {
    wait_network(std::min(deadline, now + kLookEvery), &pressed);
  } else {
    live_.sleep_until(std::min(deadline, now + kSlice));
  }
}

std::optional<std::string> LinkFeed::lost() {
  if (!host_.closed()) return std::nullopt;
  return host_.why();
}

void LinkFeed::out_of_step(const std::string& what) {
  host_.close("the guest's game went out of step with the host's: " + what);
}

// ---------------------------------------------------------------- PredictingGuest

namespace {

bool same_answer(const Event& host, const Event& predicted) {
  return host.kind == Event::Kind::kKeyRead && host.read == predicted.read &&
         host.key == predicted.key && host.digest == predicted.digest;
}

}  // namespace

PredictingGuest::PredictingGuest(ConsolePort& live, HostFeed& host) : live_(live), host_(host) {}

void PredictingGuest::press(const Key& key) {
  host_.send_key(key);
  if (pressed_.empty()) pressed_.push(key);  // the wait it came in ends
  // The host never takes the break key from a guest, nor a key no keyboard sends.
  if (key.kind == Key::Kind::kBreak || !is_known_key(key)) return;
  if (keys_.size() >= kMostUnconfirmed) return;  // shown when the host's events bring it
  keys_.push_back(Pressed{key, live_.monotonic_now(), std::nullopt});
}

void PredictingGuest::take(const Event& e) {
  const std::size_t index = host_end();
  events_.push_back(e);
  events_.back().line = static_cast<int>(std::min<std::size_t>(index + 1, INT_MAX));
  if (e.kind == Event::Kind::kKeyRead) last_micros_ = e.micros;
  if (!rollback_ && index < pos_) {
    const Answer a = std::move(predicted_.front());
    predicted_.pop_front();
    if (same_answer(e, a.event)) {
      if (a.holds_key && !keys_.empty()) {
        keys_.pop_front();
        --placed_;
      }
      return;
    }
    // The host did otherwise (a key of its own first, the guest's at another read): the run
    // goes back, and none of its predictions stands.
    rollback_ = true;
    mismatch_at_ = index;
    placed_ = 0;
  }
  // A key the host gave a read the prediction had not answered (or answered otherwise): the
  // oldest unconfirmed key of the guest's, when it is that key.
  if (e.kind == Event::Kind::kKeyRead && e.key && !keys_.empty() && placed_ == 0) {
    const Pressed& p = keys_.front();
    if (*e.key == p.key || p.as_placed == e.key || guest_key(screen_, p.key) == e.key)
      keys_.pop_front();
  }
}

void PredictingGuest::pump() {
  std::deque<Event> came;
  const std::size_t held = host_end() > pos_ ? host_end() - pos_ : 0;
  host_.pump(came, held >= kMostWaiting ? 0 : kMostWaiting - held);
  for (const Event& e : came) take(e);
  // A key the host never took: the prediction that holds it is wrong.
  const Nanos now = live_.monotonic_now();
  while (placed_ > 0 && now - keys_.front().at > kGiveUpAfter) {
    if (!rollback_) {
      rollback_ = true;
      mismatch_at_ = host_end();
    }
    keys_.pop_front();
    --placed_;
  }
  prune();
  if (rollback_) throw Rollback{};
}

void PredictingGuest::prune() {
  // The last snapshot all of whose run the host has confirmed is where a correction starts: the
  // ones before it, and the host's events before it, are done with.
  std::size_t confirmed = host_end();
  if (rollback_) return;
  std::size_t last = 0;
  bool found = false;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].pos <= confirmed && kept_[i].pos <= pos_) {
      last = i;
      found = true;
    }
  }
  if (found && last > 0) {
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(last));
    const std::size_t drop = kept_.front().pos - base_;
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ = kept_.front().pos;
    heard_.erase(heard_.begin(), heard_.lower_bound(base_));
  }
  if (pos_ - base_ > kMostHeld && predicted_.empty() && pos_ <= confirmed) {
    // Nothing predicted stands on them: let them go, and with them the means of a correction.
    kept_.clear();
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(pos_ - base_));
    base_ = pos_;
    heard_.clear();
    rewindable_ = false;
  }
}

void PredictingGuest::diverge(const std::string& what) const {
  if (pos_ < host_end()) {
    const Event& e = host_at(pos_);
    throw replay::Divergence(pos_, e.line,
                             "event " + std::to_string(pos_ + 1) + " (line " +
                                 std::to_string(e.line) + "): recorded " + replay::describe(e) +
                                 "; the game " + what);
  }
  throw replay::Divergence(pos_, 0, "the game " + what);
}

void PredictingGuest::show_owed() {
  fast_ = false;
  if (quiet_owed_) live_.display_quiet();
  quiet_owed_ = false;
}

void PredictingGuest::stall() {
  show_owed();
  if (const std::optional<std::string> why = host_.lost()) throw HostLost{*why};
  host_.wait(live_.monotonic_now() + kLookEvery, pressed_);
  pressed_.clear();
}

std::optional<Key> PredictingGuest::decide(KeyRead read, bool need_key) {
  for (;;) {
    pump();
    if (pos_ < host_end()) {
      const Event& e = host_at(pos_);
      if (e.kind == Event::Kind::kQuit) throw replay::RecordingEnded{0};
      if (e.kind != Event::Kind::kKeyRead || e.read != read)
        diverge(read == KeyRead::kPoll ? "polled the keys" : "waited for a key");
      if (need_key && !e.key) diverge("waited for a key");
      current_ = Answer{false, e, false};
      return e.key;
    }
    if (rewindable_ && placed_ < keys_.size()) {
      Pressed& p = keys_[placed_];
      std::optional<Key> given = guest_key(screen_, p.key);
      if (given && given->kind == Key::Kind::kBreak) given.reset();
      if (!given) {
        // Not the guest's to press here: the host drops it as well.
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(placed_));
        continue;
      }
      p.as_placed = given;
      p.at = live_.monotonic_now();
      ++placed_;
      Event e;
      e.micros = last_micros_;
      e.read = read;
      e.key = given;
      current_ = Answer{true, e, true};
      return given;
    }
    if (rewindable_ && read == KeyRead::kPoll && !need_key) {
      // A poll that finds nothing: what the host's finds while no key is on its way.
      Event e;
      e.micros = last_micros_;
      e.read = read;
      current_ = Answer{true, e, false};
      return std::nullopt;
    }
    stall();
  }
}

void PredictingGuest::before_key_read(KeyRead read, KeyQueue& queue) {
  queue.clear();  // the live port's keys never reach the game
  current_.reset();
  if (pending_poll_ && read == KeyRead::kPoll) {
    current_ = std::exchange(pending_poll_, std::nullopt);
    if (current_->event.key) queue.push(*current_->event.key);
    return;
  }
  pending_poll_.reset();
  if (read != KeyRead::kPoll) {
    // The game shows its screen and waits for the key, in key_starved.
    deferred_ = read;
    return;
  }
  if (const std::optional<Key> k = decide(read, false)) queue.push(*k);
}

void PredictingGuest::key_starved(KeyQueue& queue) {
  const KeyRead read = deferred_.value_or(KeyRead::kPoll);
  // A polling screen's wait: the poll after it takes the key, and is answered here already.
  const std::optional<Key> k = decide(read, true);
  queue.clear();
  if (k) queue.push(*k);
  if (!deferred_) pending_poll_ = current_;
}

void PredictingGuest::after_key_read(KeyRead read, const std::optional<Key>& key,
                                     const Console& console) {
  deferred_.reset();
  if (!current_) diverge("read a key it was not given");
  Answer a = std::move(*current_);
  current_.reset();
  const std::uint64_t digest = console.screen_digest();
  if (a.predicted) {
    a.event.key = key;
    a.event.digest = digest;
    predicted_.push_back(std::move(a));
  } else {
    if (key != a.event.key) diverge("read " + replay::describe_read(read, key));
    if (digest != a.event.digest) diverge("showed screen " + std::to_string(digest));
  }
  ++pos_;
  if (pos_ >= shown_) {
    shown_ = pos_;
    fast_ = false;
  }
  if (!fast_) live_.after_key_read(read, key, console);
}

TimeOfDay PredictingGuest::local_time() {
  for (;;) {
    pump();
    if (pos_ < host_end()) break;
    stall();
  }
  const Event& e = host_at(pos_);
  if (e.kind == Event::Kind::kQuit) throw replay::RecordingEnded{0};
  if (e.kind != Event::Kind::kTime) diverge("read the time of day");
  const TimeOfDay t = e.time;
  if (++time_given_ == e.repeat) {
    time_given_ = 0;
    ++pos_;
    if (pos_ >= shown_) {
      shown_ = pos_;
      fast_ = false;
    }
  }
  return t;
}

void PredictingGuest::sleep_until(Nanos deadline) {
  if (fast_) {
    pump();
    return;
  }
  show_owed();
  for (;;) {
    pump();
    if (live_.monotonic_now() >= deadline) return;
    if (const std::optional<std::string> why = host_.lost(); why && pos_ >= host_end())
      throw HostLost{*why};
    host_.wait(deadline, pressed_);
    pressed_.clear();
  }
}

void PredictingGuest::beep() {
  // Heard once: a re-run makes again the beeps the run it corrects made (maybe at other reads,
  // when the host's keys came between), and sounds only those beyond them.
  heard_.insert(pos_);
  if (owed_ > 0) {
    --owed_;
    return;
  }
  live_.beep();
}

void PredictingGuest::display_quiet() {
  // The console tells a frame once: one a re-run made unseen is shown when the run next waits.
  quiet_owed_ = fast_;
  if (!fast_) live_.display_quiet();
}

void PredictingGuest::screen_reads(ScreenReads what) {
  screen_ = what;
  live_.screen_reads(what);
}

void PredictingGuest::keep_snapshot(Game& g, Step next) {
  if (!rewindable_) {
    if (!predicted_.empty() || pos_ > host_end()) return;
    rewindable_ = true;  // a confirmed step boundary: corrections can start here
  }
  kept_.push_back(Kept{take_snapshot(g, next), pos_, time_given_, screen_});
}

void PredictingGuest::run(Console& console) {
  GameState state;
  Game g{console, state};
  Step next = Step::start;
  for (;;) {
    try {
      run_steps(g, next, [&](Step s) {
        if (time_given_ == 0) keep_snapshot(g, s);
        return false;
      });
      throw ProgramExit{0};  // never so: `end` throws it
    } catch (const Rollback&) {
    } catch (const ProgramExit& e) {
      if (e.from_machine) throw;
      // The game's own end, once the host's events hold it too.
      try {
        for (;;) {
          pump();
          if (pos_ < host_end()) break;
          stall();
        }
        const Event& end = host_at(pos_);
        if (end.kind == Event::Kind::kQuit) throw replay::RecordingEnded{0};
        if (end.kind != Event::Kind::kEnd || end.code != e.code)
          diverge("ended with exit code " + std::to_string(e.code));
        throw;
      } catch (const Rollback&) {
      }
    }
    if (!rollback_) mismatch_at_ = host_end();  // never so: a rollback has its reason
    // Back to the last snapshot the host confirmed, to run its events and the keys still
    // unconfirmed again.
    rollback_ = false;
    ++rollbacks_;
    std::size_t at = 0;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].pos <= mismatch_at_) at = i;
    }
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(at) + 1, kept_.end());
    const Kept& from = kept_.back();
    next = restore_snapshot(g, from.snapshot);
    pos_ = from.pos;
    time_given_ = from.time_given;
    screen_ = from.screen;
    live_.screen_reads(screen_);
    predicted_.clear();
    placed_ = 0;
    for (Pressed& p : keys_) p.as_placed.reset();
    current_.reset();
    pending_poll_.reset();
    deferred_.reset();
    const auto from_here = heard_.lower_bound(pos_);
    owed_ = static_cast<std::size_t>(std::distance(from_here, heard_.end()));
    heard_.erase(from_here, heard_.end());
    fast_ = pos_ < shown_;
    kept_.pop_back();  // taken again as the step begins
    if (platform::tracing())
      platform::trace("net-rollback", live_.monotonic_now(), std::to_string(pos_));
  }
}

}  // namespace kazum::net
