// The online guest that sees its own keys at once. Its game is the run the host's events have
// confirmed so far, carried on by a prediction: a key of the guest's player is given at once to
// the read that would take it (where the game lets the guest press it, net::guest_key) and its
// screen shown at the next refresh, while the key goes to the host as ever. The host's events,
// as they come, are compared with what the prediction answered: the same key at the same read,
// the same screen, and nothing changes; otherwise the run goes back to the last snapshot the host
// has confirmed (taken at every step boundary, game/snapshot.h) and runs the host's events and
// the keys still unconfirmed again, as fast as it can, showing only the screen it comes to.
//
// The host stays the one authority: nothing predicted reaches it but the keys themselves, and
// every screen the host's events hold is still compared with the replica's. Only key reads are
// predicted (an empty poll, or a poll or wait answered with the guest's key); a time reading
// waits for the host's, as the effects that read the clock take no key of the guest's anyway.
// At most kMostUnconfirmed keys are predicted at once; beyond that a key goes to the host
// unpredicted and shows when the host's events bring it, as without prediction. A beep is
// heard once: a re-run does not sound again the beeps the run had sounded where it stood.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "console/port.h"
#include "console/screen_reads.h"
#include "game/game_state.h"
#include "game/snapshot.h"
#include "platform/net/net_play.h"
#include "platform/replay/replay.h"

namespace kazum::net {

// What the predicting guest needs of its connection to the host: the seam between the two.
class HostFeed {
 public:
  virtual ~HostFeed() = default;
  // Moves the bytes and appends the host's events that have arrived, at most `room` of them.
  virtual void pump(std::deque<replay::Event>& into, std::size_t room) = 0;
  // Sends a key of the guest's player to the host.
  virtual void send_key(const Key& key) = 0;
  // Waits until `deadline` at most for the host's bytes or a key in `pressed` (where the guest's
  // keys are told as they come), serving the machine meanwhile; may end sooner.
  virtual void wait(Nanos deadline, const KeyQueue& pressed) = 0;
  // Why the host is gone, once it is.
  virtual std::optional<std::string> lost() = 0;
  // The guest's game went out of step: tells the host and ends the connection.
  virtual void out_of_step(const std::string& what) = 0;
};

// A HostFeed over a Link, waiting in the live port (or `wait_network`).
class LinkFeed : public HostFeed {
 public:
  LinkFeed(ConsolePort& live, Link& host) : live_(live), host_(host) {}
  NetworkWait wait_network;  // unset: the waits look at the network every kSlice

  void pump(std::deque<replay::Event>& into, std::size_t room) override;
  void send_key(const Key& key) override;
  void wait(Nanos deadline, const KeyQueue& pressed) override;
  std::optional<std::string> lost() override;
  void out_of_step(const std::string& what) override;

 private:
  ConsolePort& live_;
  Link& host_;
  Nanos alive_sent_{0};
};

class PredictingGuest : public ConsolePort {
 public:
  static constexpr std::size_t kMostUnconfirmed = 8;
  // A key the host's events have not held this long after the prediction gave it to the game is
  // taken as dropped by the host (too fast, or taken where the prediction cannot tell it).
  static constexpr Nanos kGiveUpAfter = std::chrono::seconds(1);
  // The most of the host's events held unread: past it the link is read no further for now.
  static constexpr std::size_t kMostWaiting = NetGuestPort::kMostWaiting;
  // The most of the host's events answered since the last confirmed snapshot that are kept for a
  // correction. A step that reads more (a host flooding the guest with polls) lets them go, and
  // predicts nothing more until the next step begins.
  static constexpr std::size_t kMostHeld = 4096;

  PredictingGuest(ConsolePort& live, HostFeed& host);
  PredictingGuest(const PredictingGuest&) = delete;
  PredictingGuest& operator=(const PredictingGuest&) = delete;

  // A key of the guest's player (from within the live port's waits): sent to the host, and
  // predicted when fewer than kMostUnconfirmed are.
  void press(const Key& key);

  // Plays the run on `console` (made on this port) until it ends: the game's ProgramExit once
  // the host's events hold the same end, HostLost, RecordingEnded (the host stopped), or
  // Divergence when the replica goes out of step.
  [[noreturn]] void run(Console& console);

  // Tells the host the guest went out of step.
  void out_of_step(const std::string& what) { host_.out_of_step(what); }

  // How many times the run went back to a snapshot, for tests and traces.
  std::size_t rollbacks() const { return rollbacks_; }
  // The reads and time readings the run has answered (the host's and predicted ones).
  std::size_t answered() const { return pos_; }
  // Keys predicted and not yet confirmed.
  std::size_t unconfirmed() const { return keys_.size(); }

  TimeOfDay local_time() override;
  Nanos monotonic_now() override { return live_.monotonic_now(); }
  void sleep_until(Nanos deadline) override;
  void beep() override;
  bool pace_block_copies() override { return live_.pace_block_copies(); }
  void key_starved(KeyQueue& queue) override;
  void display_quiet() override;
  void screen_reads(ScreenReads what) override;
  void before_key_read(KeyRead read, KeyQueue& queue) override;
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;

 private:
  struct Rollback {};
  struct Kept {
    Snapshot snapshot;
    std::size_t pos = 0;
    std::uint32_t time_given = 0;
    ScreenReads screen = ScreenReads::kNothing;
  };
  struct Pressed {
    Key key;
    Nanos at{0};                   // when the prediction gave it to the game
    std::optional<Key> as_placed;  // what the prediction gave the game for it
  };
  struct Answer {
    bool predicted = false;
    replay::Event event;     // a predicted read's answer, its digest once read
    bool holds_key = false;  // it took the oldest unplaced key
  };

  std::size_t host_end() const { return base_ + events_.size(); }
  const replay::Event& host_at(std::size_t i) const { return events_[i - base_]; }
  // Takes the host's events that came: compares those the prediction answered, and throws
  // Rollback when one differs (or a key was given up).
  void pump();
  void take(const replay::Event& e);
  void prune();
  // The answer to the read at pos_: the host's, a prediction, or (neither yet) a wait.
  std::optional<Key> decide(KeyRead read, bool need_key);
  void stall();
  // Ends a fast re-run: the live port shows the frame it came to, when one is unseen.
  void show_owed();
  [[noreturn]] void diverge(const std::string& what) const;
  void keep_snapshot(Game& g, Step next);

  ConsolePort& live_;
  HostFeed& host_;

  std::deque<replay::Event> events_;  // the host's, from index base_
  std::size_t base_ = 0;
  std::size_t pos_ = 0;  // the next answer of the run
  std::uint32_t time_given_ = 0;
  std::deque<Answer> predicted_;  // the run's answers from host_end() on
  std::deque<Pressed> keys_;      // unconfirmed, oldest first
  KeyQueue pressed_;              // a key came since the last wait: it ends the wait
  std::size_t placed_ = 0;        // of keys_, those the run has given its game
  bool rollback_ = false;
  std::deque<Kept> kept_;
  bool rewindable_ = true;              // kept_ starts where every event since is kept
  std::optional<Answer> current_;       // the read being answered
  std::optional<Answer> pending_poll_;  // a polling screen's wait answered the poll after it
  std::size_t mismatch_at_ = 0;         // with rollback_: the first answer the host did otherwise
  std::optional<KeyRead> deferred_;
  ScreenReads screen_ = ScreenReads::kNothing;
  std::size_t shown_ = 0;  // the furthest answer any run got to: a re-run is fast up to it
  bool fast_ = false;
  bool quiet_owed_ = false;           // a frame made while fast_, not told to the live port
  std::multiset<std::size_t> heard_;  // where the beeps heard were made (their answers so far)
  std::size_t owed_ = 0;  // beeps a re-run makes again before it makes one not heard yet
  std::size_t rollbacks_ = 0;
  std::int64_t last_micros_ = 0;
};

}  // namespace kazum::net
