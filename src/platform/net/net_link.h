// One side of a connection of online play, over any transport: it says hello and checks the
// other side's, reads the messages (net_protocol.h), keeps an idle connection alive and notices
// one that went silent. And the host's seat for its one guest, which refuses every other
// connection. Plain C++; time comes in as an argument, so tests move it.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_protocol.h"
#include "platform/net/net_transport.h"

namespace kazum::net {

class Link {
 public:
  // A keepalive goes out when nothing else did for this long.
  static constexpr Nanos kAliveEvery = std::chrono::seconds(2);
  // Nothing heard for this long: the network is gone. Generous, since a peer's loop may stand
  // still for a while (Windows stops it while its window is dragged).
  static constexpr Nanos kSilence = std::chrono::seconds(30);
  // A connection that has not said hello by then is not one of ours.
  static constexpr Nanos kHelloWithin = std::chrono::seconds(10);
  // A host that does not answer a connection by then is not there; the guest's side counts its
  // hello in this too (a host that accepts and says nothing is not there either).
  static constexpr Nanos kConnectWithin = std::chrono::seconds(5);
  // What a guest may send the host in any second (its keys, at most a few held at once, and
  // keepalives: far less), in messages and in bytes. Past either the host reads no more of it
  // until the second is over, so the transport's flow control holds the guest back; a guest
  // that is past it, second after second, for kFloodFor is sent a bye.
  static constexpr std::size_t kGuestMessagesPerSecond = 256;
  static constexpr std::size_t kGuestBytesPerSecond = 4096;
  static constexpr Nanos kFloodFor = std::chrono::seconds(5);

  enum class State : std::uint8_t { kGreeting, kOpen, kClosed };

  // Sends the hello at once (it leaves when the transport opens).
  Link(std::unique_ptr<Transport> transport, Side me, std::string_view game_version, Nanos now);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  State state() const { return state_; }
  bool open() const { return state_ == State::kOpen; }
  bool closed() const { return state_ == State::kClosed; }

  // Moves the bytes both ways and reads what came: call it at every wait. Checks the other
  // side's hello, answers nothing to keepalives, sends one when due, and closes the link on a
  // bye, a fault of the protocol, another version, silence or the transport's end.
  void pump(Nanos now);
  // Waits on the transport for at most `timeout` (then pump).
  bool poll(Nanos timeout) { return transport_->poll(timeout); }

  // The next event (from the host) or key (from the guest) that arrived, oldest first. What
  // arrived before the link closed stays readable.
  std::optional<Message> next();

  // Sends one message line (event_message, key_line). False when the link is closed.
  bool send(std::string_view line, Nanos now);

  // Ends the connection, telling the other side why (a bye). Later calls do nothing.
  void close(std::string_view reason);

  // Why the link closed, as a sentence for the player ("the other side closed the connection",
  // "the other side plays kazum 2.1 ..."); empty while it is open.
  const std::string& why() const { return why_; }
  std::string peer() const { return transport_->peer(); }
  // Whether the transport is still connecting (the other side has not accepted yet).
  bool connecting() const { return transport_->state() == Transport::State::kConnecting; }
  // When bytes last came from the other side (or the link began).
  Nanos last_heard() const { return last_heard_; }
  // The transport's socket for a wait that wakes on it (Transport::wait_handle); -1 once closed.
  // While the link reads no more for now, kResting: the socket would wake a wait at once, again
  // and again, and there is nothing to look at before the waits' own looks end the pause.
  static constexpr std::intptr_t kResting = -2;
  std::intptr_t wait_handle() const {
    if (closed()) return -1;
    return reading_paused_ ? kResting : transport_->wait_handle();
  }

 private:
  void shut(std::string why, std::string_view bye_reason);
  // Whether the bytes of this pump may be read, by the other side's rate (a guest's, on the
  // host's link); counts what was read, the messages once decoded.
  bool may_read(Nanos now);
  // How many of the bytes held the decoder may take now.
  std::size_t feed_room() const;
  void count_read(std::size_t bytes, std::size_t messages, Nanos now);

  std::unique_ptr<Transport> transport_;
  Hello hello_;
  Decoder decoder_;
  Nanos hello_within_;
  State state_ = State::kGreeting;
  std::deque<Message> ready_;
  std::string inbox_;
  std::string why_;
  Nanos started_;
  Nanos last_heard_;
  Nanos last_sent_;
  // The other side's rate, counted in windows of a second (only a guest's is bounded).
  bool bounded_;
  Nanos window_start_{0};
  std::size_t window_bytes_ = 0;
  std::size_t window_messages_ = 0;
  bool reading_paused_ = false;  // past the rate: nothing read until the window ends
  // When the first of the seconds past the rate in a row went past it.
  std::optional<Nanos> flood_since_;
};

// The host's one seat for a guest. Connections that come in are greeted side by side, a few at
// once, and the first to say a valid hello takes the seat: connections that say nothing cannot
// keep a guest out while they wait out their time for a hello. Beyond those few, while the seat
// is taken, and for the rest of the run once its guest has gone (a replica cannot join a run that
// has begun), every other connection is refused at once with a bye that says why. A connection
// that does not speak the protocol, or says no hello in time, is refused too.
class GuestSeat {
 public:
  // Connections greeted at once, before one of them has said hello.
  static constexpr std::size_t kMostGreeted = 8;

  GuestSeat(Listener& listener, std::string_view game_version)
      : listener_(listener), version_(game_version) {}

  // Takes in and refuses connections, greets the candidates and pumps the guest's link. Call it
  // at every wait.
  void pump(Nanos now);

  // The guest's link once it has said hello (and until it is reset), else nothing.
  Link* guest() { return guest_ && guest_->open() ? guest_.get() : nullptr; }
  // The seated guest's link, whatever its state (open, or closed once it has gone); nothing
  // while no guest has joined.
  Link* link() { return guest_.get(); }
  // Whether a guest joined and has gone since.
  bool guest_gone() const { return guest_ && guest_->closed(); }
  // Whether a connection may still come in to be answered (Listener::more_may_come).
  bool more_may_come() const { return listener_.more_may_come(); }

  // What happened to the connections that came in, for the terminal: "refused 127.0.0.1:5123:
  // the host already has a guest".
  std::vector<std::string> take_notes();

 private:
  void refuse(std::unique_ptr<Transport> t, const std::string& reason, Nanos now);
  void linger(std::unique_ptr<Link> link, Nanos now);

  // Refused connections stay a moment after their bye, so that it reaches them before the
  // connection is dropped.
  struct Refused {
    std::unique_ptr<Transport> transport;
    Nanos until;
  };
  static constexpr Nanos kLinger = std::chrono::seconds(2);
  static constexpr std::size_t kMostLingering = 16;
  // Connections taken in by one pump: a flood cannot hold the game's thread.
  static constexpr int kMostAcceptedAtOnce = 8;

  Listener& listener_;
  std::string version_;
  std::vector<std::unique_ptr<Link>> candidates_;  // oldest first
  std::unique_ptr<Link> guest_;
  bool noted_end_ = false;
  std::vector<Refused> refused_;
  struct Left {
    std::unique_ptr<Link> link;
    Nanos until;
  };
  std::vector<Left> left_;  // candidates refused after they connected, lingering likewise
  std::vector<std::string> notes_;
};

}  // namespace kazum::net
