#include "platform/net/net_play.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "console/console.h"
#include "platform/common/trace.h"

namespace kazum::net {
namespace {

using replay::Event;

// The guest's keys that wait for room in the host's queue: a burst after a stall of the
// network waits here rather than being lost, up to a limit.
constexpr std::size_t kMostPending = 64;
// Places of the key queue the guest's keys never take.
constexpr std::size_t kRoomForHost = 8;

}  // namespace

// ---------------------------------------------------------------- NetHostPort

NetHostPort::NetHostPort(ConsolePort& inner, GuestSeat& seat)
    : RecordingPort(inner, *this, {}), seat_(seat) {}

void NetHostPort::pump() {
  seat_.pump(inner_.monotonic_now());
  for (std::string& note : seat_.take_notes()) {
    if (on_note) on_note(note);
  }
  Link* guest = seat_.link();
  if (guest == nullptr) return;
  while (std::optional<Message> m = guest->next()) {
    if (m->kind != Message::Kind::kKey) continue;
    // Whose it is to press is decided when the game reads it (settle).
    const bool take = gate_.admit(m->key, inner_.monotonic_now()) == GuestKeyGate::Verdict::kTake &&
                      pending_.size() < kMostPending;
    if (take) {
      pending_.push_back(m->key);
    } else {
      ++dropped_;
    }
    if (platform::tracing())
      platform::trace("net-key-heard", inner_.monotonic_now(),
                      "key " + replay::key_word(m->key) + (take ? " taken" : " dropped"));
  }
  hand_keys();
}

void NetHostPort::hand_keys() {
  if (queue_ == nullptr) return;
  // Room is kept for the host's own keys, whatever the guest sends.
  while (!pending_.empty() && queue_->size() < KeyQueue::kDepth - kRoomForHost) {
    queue_->push(pending_.front(), KeyOrigin::kPeer);
    pending_.pop_front();
    platform::trace("net-key-queued", inner_.monotonic_now());
  }
}

void NetHostPort::settle(KeyQueue& queue) {
  // A polling screen's wait and its poll both come here before the one read.
  if (front_decided_ && !queue.empty()) return;
  const bool guest_plays = seat_.guest() != nullptr;
  while (const std::optional<Key> k = queue.front()) {
    const bool guests = queue.front_origin() == KeyOrigin::kPeer;
    std::optional<Key> key = *k;
    if (guests) {
      key = guest_key(screen_, *k);
    } else if (guest_plays) {
      key = host_key(screen_, *k);
    }
    // A poll passes over a break key as if it had not been there: so may this.
    if (key && key->kind == Key::Kind::kBreak && read_ == KeyRead::kPoll) key.reset();
    if (key) {
      queue.replace_front(*key);
      if (guests) ++taken_;
      // A break key stays undecided: a polling screen's wait comes here before its poll says
      // which read it is, and the poll passes over it to the key behind.
      front_decided_ = key->kind != Key::Kind::kBreak;
      return;
    }
    queue.pop();
    if (guests) ++dropped_;
  }
}

void NetHostPort::wait(Nanos deadline, const KeyQueue* keys) {
  const Nanos now = inner_.monotonic_now();
  if (wait_network) {
    wait_network(std::min(deadline, now + kLookEvery), keys);
  } else {
    inner_.sleep_until(std::min(deadline, now + kSlice));
  }
}

void NetHostPort::sleep_until(Nanos deadline) {
  // Time readings that wait for the next different one would keep the guest waiting as long
  // as this sleep: they go now.
  flush_time();
  for (;;) {
    pump();
    if (inner_.monotonic_now() >= deadline) return;
    if (looks_at_network()) {
      wait(deadline, nullptr);
    } else {
      inner_.sleep_until(deadline);
    }
  }
}

bool NetHostPort::looks_at_network() {
  // Once the guest has gone, a wait that can wake on a connection still looks, so that a guest
  // coming later is told at once that the run has begun.
  return seat_.guest() != nullptr || (wait_network && seat_.more_may_come());
}

void NetHostPort::key_starved(KeyQueue& queue) {
  queue_ = &queue;
  flush_time();
  for (;;) {
    pump();
    settle(queue);
    if (!queue.empty()) return;
    if (!looks_at_network()) {
      // No guest (any more), and none can come: a game on the host's keyboard alone, as
      // without a network.
      inner_.key_starved(queue);
      settle(queue);
      if (!queue.empty()) return;
      continue;
    }
    // The live port's keys reach the queue within its sleeps.
    wait(inner_.monotonic_now() + kLookEvery, &queue);
    settle(queue);
    if (!queue.empty()) return;
  }
}

void NetHostPort::before_key_read(KeyRead read, KeyQueue& queue) {
  queue_ = &queue;
  read_ = read;
  pump();
  RecordingPort::before_key_read(read, queue);
  settle(queue);
}

void NetHostPort::after_key_read(KeyRead read, const std::optional<Key>& key,
                                 const Console& console) {
  front_decided_ = false;
  RecordingPort::after_key_read(read, key, console);
}

void NetHostPort::finish(int exit_code, bool machine) {
  RecordingPort::finish(exit_code, machine);
  if (Link* guest = seat_.guest()) guest->close(machine ? "the host stopped" : "the game ended");
}

// ---------------------------------------------------------------- NetGuestPort

NetGuestPort::NetGuestPort(ConsolePort& live, Link& host)
    : ReplayPort(static_cast<EventSource&>(*this), &live), live_(live), host_(host) {}

void NetGuestPort::pump() {
  if (!holding()) take_from_link();
  const Nanos now = live_.monotonic_now();
  if (holding()) {
    // Pumping the link would read on. It still tells the host that this side is there, as the
    // link would: the host must not take a guest that plays behind it for one that is gone.
    if (now - alive_sent_ >= Link::kAliveEvery && host_.send(alive_line(), now)) alive_sent_ = now;
  } else {
    host_.pump(now);
    alive_sent_ = now;  // the link keeps the connection alive meanwhile
    take_from_link();
  }
  send_local_keys();
}

bool NetGuestPort::take_from_link() {
  const Nanos now = live_.monotonic_now();
  bool took = false;
  while (!holding()) {
    std::optional<Message> m = host_.next();
    if (!m) break;
    if (m->kind != Message::Kind::kEvent) continue;
    arrived(m->event.micros, now);
    ++events_received_;
    m->event.line = static_cast<int>(std::min<std::size_t>(events_received_, INT_MAX));
    arrived_.push_back(std::move(m->event));
    took = true;
  }
  return took;
}

void NetGuestPort::send_local_keys() {
  // The live port's keys go; the replay's (the host's, kPeer) wait in the queue for the read
  // after a key wait's (a polling screen's next poll takes it).
  if (queue_ == nullptr) return;
  while (!queue_->empty() && queue_->front_origin() == KeyOrigin::kHere) send_key(*queue_->pop());
}

void NetGuestPort::send_key(const Key& key) {
  host_.send(key_line(key), live_.monotonic_now());
  if (platform::tracing())
    platform::trace("net-key-sent", live_.monotonic_now(), "key " + replay::key_word(key));
}

void NetGuestPort::wait(Nanos deadline) {
  const Nanos now = live_.monotonic_now();
  if (holding()) {
    // Nothing the host sends is read now: its bytes would end a wait on the network at once,
    // again and again.
    live_.sleep_until(std::min(deadline, now + kLookEvery));
  } else if (wait_network) {
    wait_network(std::min(deadline, now + kLookEvery), nullptr);
  } else {
    live_.sleep_until(std::min(deadline, now + kSlice));
  }
}

const replay::Event* NetGuestPort::next() {
  bool waited = false;
  while (arrived_.empty()) {
    if (take_from_link()) break;  // what the link read before the guest held it
    if (host_.closed()) throw HostLost{host_.why()};
    // The game stands at a key read, its frame finished: show it while the host's event is late
    // (the read's own wait, where the console would say so, comes only after this one).
    if (!waited) live_.display_quiet();
    waited = true;
    wait(live_.monotonic_now() + kLookEvery);
    pump();
  }
  return &arrived_.front();
}

void NetGuestPort::sleep_until(Nanos deadline) {
  for (;;) {
    pump();
    if (live_.monotonic_now() >= deadline) return;
    wait(deadline);
  }
}

void NetGuestPort::out_of_step(const std::string& what) {
  host_.close("the guest's game went out of step with the host's: " + what);
}

TimeOfDay NetGuestPort::local_time() {
  next();
  return ReplayPort::local_time();
}

void NetGuestPort::key_starved(KeyQueue& queue) {
  queue_ = &queue;
  send_local_keys();
  next();
  if (const std::optional<KeyRead> read = std::exchange(deferred_read_, std::nullopt))
    ReplayPort::before_key_read(*read, queue);
  ReplayPort::key_starved(queue);
}

void NetGuestPort::before_key_read(KeyRead read, KeyQueue& queue) {
  queue_ = &queue;
  pump();
  if (read != KeyRead::kPoll) {
    // A key wait's or the line editor's read: the game shows its screen (the editor its cursor)
    // and waits for the key, in key_starved, where the host's event is awaited.
    deferred_read_ = read;
    return;
  }
  next();
  ReplayPort::before_key_read(read, queue);
}

void NetGuestPort::after_key_read(KeyRead read, const std::optional<Key>& key,
                                  const Console& console) {
  next();
  if (const std::optional<KeyRead> deferred = std::exchange(deferred_read_, std::nullopt))
    ReplayPort::before_key_read(*deferred, *queue_);
  ReplayPort::after_key_read(read, key, console);
}

}  // namespace kazum::net
