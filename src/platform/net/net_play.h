// Online play's two ports. The host plays on its own port as ever, wrapped in a NetHostPort
// that records the run onto the guest's link as it happens (the recording's events, digests
// included) and puts the guest's keys into its key queue. The guest plays on a NetGuestPort: a
// replay of the host's events as they arrive, on its own window, that sends its keyboard's keys
// to the host instead of giving them to its game. Neither the game nor the console knows.
//
// Both ports are made once the link is open (the guest has joined) and on the game's one thread.
// Between looks at the network their waits sleep in the live port for kSlice at most, or, where
// the platform can wake when bytes arrive (`wait_network`), until they do, kLookEvery at most.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_queue.h"
#include "console/port.h"
#include "console/screen_reads.h"
#include "platform/net/net_link.h"
#include "platform/net/net_roles.h"
#include "platform/replay/replay.h"

namespace kazum::test {
struct NetHostProbe;
struct NetGuestProbe;
}  // namespace kazum::test

namespace kazum::net {

// The longest a wait of either port goes without looking at the network: what a guest's key may
// lose on top of the network's own time.
inline constexpr Nanos kSlice = std::chrono::milliseconds(2);
// The longest a wait that wakes on the network goes without looking at it anyway (keepalives,
// the host's other connections).
inline constexpr Nanos kLookEvery = std::chrono::milliseconds(100);

// A platform's wait that also ends when bytes arrive for the link or a key comes into `keys`
// (when not null), serving the machine meanwhile; it may end sooner. The ports use it, when
// they have one, for their waits between looks at the network.
using NetworkWait = std::function<void(Nanos deadline, const KeyQueue* keys)>;

// The host's port: a recording of its run whose sink is the guest's link (each line goes as it is
// written, since the guest waits on every one), that also puts the guest's keys into the host's
// key queue and looks at the network in its waits.
class NetHostPort : private replay::EventSink, public replay::RecordingPort {
 public:
  NetHostPort(ConsolePort& inner, GuestSeat& seat);
  NetHostPort(const NetHostPort&) = delete;
  NetHostPort& operator=(const NetHostPort&) = delete;

  // The console's key queue, for the guest's keys that arrive while the game sleeps (the port
  // also takes it from the first key read). The guest's keys wait there as KeyOrigin::kPeer, the
  // host's own as kHere.
  void attach(KeyQueue& queue) { queue_ = &queue; }

  // Who controls what (net_roles.h) is decided as the game reads each key, not as it arrives:
  // keys typed ahead belong to the screen that reads them. A key of the guest's (known, and
  // within the rate) follows net::guest_key on the screen's notice, the host's own keys
  // net::host_key while the guest is here.

  // What the screen reads now, from the game's last notice.
  ScreenReads screen() const { return screen_; }
  // What the player should hear about the connection (the guest left, a connection refused).
  std::function<void(const std::string&)> on_note;
  // Unset: the waits look at the network every kSlice.
  NetworkWait wait_network;

  // The run ended: by the game's own end (`machine` false) or by the machine. Tells the guest
  // (the last event and a bye). Later calls do nothing.
  void finish(int exit_code, bool machine);

  void sleep_until(Nanos deadline) override;
  void key_starved(KeyQueue& queue) override;
  void screen_reads(ScreenReads what) override {
    screen_ = what;
    RecordingPort::screen_reads(what);
  }
  void before_key_read(KeyRead read, KeyQueue& queue) override;
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;

 private:
  // The recording's lines, to the guest while it is here.
  void write(std::string_view line, bool /*flush*/) override {
    if (Link* guest = seat_.guest()) guest->send(line, inner_.monotonic_now());
  }
  void pump();
  void hand_keys();
  // Whether the waits look at the network: while the guest plays, and while connections may
  // come that need an answer.
  bool looks_at_network();
  // Decides the oldest keys waiting in `queue` for the read the game is about to make: a key not
  // its presser's to press on this screen goes, the next is decided, until one stays.
  void settle(KeyQueue& queue);
  // Waits until `deadline` at most, for the guest's bytes (or a key in `keys`).
  void wait(Nanos deadline, const KeyQueue* keys);

  GuestSeat& seat_;
  KeyQueue* queue_ = nullptr;
  GuestKeyGate gate_;
  std::deque<Key> pending_;  // the guest's keys waiting for room in the queue
  ScreenReads screen_ = ScreenReads::kNothing;
  KeyRead read_ = KeyRead::kPoll;  // the read the game is making
  bool front_decided_ = false;     // the queue's oldest key is decided for that read
  // The guest's keys so far: read by the game, and dropped (unknown, too fast, the queue full,
  // or not theirs to press on the screen that read them). Tests read them through a probe.
  std::size_t taken_ = 0;
  std::size_t dropped_ = 0;
  friend struct test::NetHostProbe;
};

// The host is gone and the run cannot go on: thrown from a read of the guest's game when the
// link closed before the event that read needs arrived. `why` says what happened.
struct HostLost {
  std::string why;
};

// A replay whose source is the host's link (this port itself), its sleeps serving the link.
class NetGuestPort : private replay::EventSource, public replay::ReplayPort {
 public:
  // The most of the host's events the guest holds that its game has not read yet. Past it the
  // guest reads no more of the link until its game has read some, so the transport's flow
  // control holds the host back: a host that sends faster than the game plays (a flood) cannot
  // fill the guest's memory. The events the game has read are let go of.
  static constexpr std::size_t kMostWaiting = 1024;

  NetGuestPort(ConsolePort& live, Link& host);
  NetGuestPort(const NetGuestPort&) = delete;
  NetGuestPort& operator=(const NetGuestPort&) = delete;

  // The console's key queue: the keys the live port puts there go to the host.
  void attach(KeyQueue& queue) { queue_ = &queue; }
  // Sends a key of the guest's to the host at once (a live port that hands its keys here, as
  // they come, rather than to the queue).
  void send_key(const Key& key);
  // Unset: the waits look at the network every kSlice.
  NetworkWait wait_network;

  // The guest's game went out of step (a Divergence): tells the host and ends the link.
  void out_of_step(const std::string& what);

  TimeOfDay local_time() override;
  // The replay's sleeps are these, which look at the network; its live port never sleeps, since
  // every event it answers has arrived (ReplayPort::arrived).
  void sleep_until(Nanos deadline) override;
  void key_starved(KeyQueue& queue) override;
  void before_key_read(KeyRead read, KeyQueue& queue) override;
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;

 private:
  // The replay's source: the host's next event, waited for (serving the link meanwhile) until it
  // has arrived; throws HostLost when it never will.
  const replay::Event* next() override;
  void pop() override { arrived_.pop_front(); }

  void pump();
  // Takes the events the link has read, while the guest holds fewer than kMostWaiting: whether
  // it took any.
  bool take_from_link();
  void send_local_keys();
  // Whether the link is read no further for now (kMostWaiting).
  bool holding() const { return arrived_.size() >= kMostWaiting; }
  // Waits until `deadline` at most, for the host's bytes.
  void wait(Nanos deadline);

  ConsolePort& live_;
  Link& host_;
  KeyQueue* queue_ = nullptr;
  // The replay answers from the front, which stays where it is while events arrive behind it.
  std::deque<replay::Event> arrived_;
  // A key wait's or the line editor's read, begun once its event is there: meanwhile the game
  // shows its screen (the editor its cursor).
  std::optional<KeyRead> deferred_read_;
  std::size_t events_received_ = 0;  // in the whole run: each event's line number
  Nanos alive_sent_{0};              // while the link is held, when a keepalive last went
  friend struct test::NetGuestProbe;
};

}  // namespace kazum::net
