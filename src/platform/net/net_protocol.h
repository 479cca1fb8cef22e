// The messages of online play, the same over every transport (TCP on the desktop, a data channel
// in the browser). Each is one line of printable ASCII ended by LF. The host sends the guest the
// events of its run as a recording holds them (the same lines, docs/replays.md); the guest sends
// the keys its player presses. Both sides open with a hello and may end with a bye:
//
//   hello kazum-net PROTOCOL kazum GAME-VERSION   first, from each side; never changes shape
//   k ... | t ... | end ... | quit ...            host to guest: one event of the run
//   key cN | key xN | key b                       guest to host: a key (as a recording writes it)
//   alive                                         either way, while there is nothing to say
//   bye REASON                                    either way, last: why the connection ends
//
// Plain C++: no sockets here (net_transport.h is the transports' side).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_queue.h"
#include "platform/replay/replay.h"

namespace kazum::net {

inline constexpr char kMagic[] = "kazum-net";
inline constexpr int kProtocolVersion = 1;
// The longest message, its LF not counted. An event line is under 50 bytes; a bye's reason is
// cut to fit.
inline constexpr std::size_t kMaxLine = 240;

enum class Side : std::uint8_t { kHost, kGuest };

struct Hello {
  int protocol = kProtocolVersion;
  std::string game_version;
  friend bool operator==(const Hello&, const Hello&) = default;
};

struct Message {
  enum class Kind : std::uint8_t { kHello, kEvent, kKey, kAlive, kBye };
  Kind kind = Kind::kAlive;
  Hello hello;          // kHello
  replay::Event event;  // kEvent
  Key key;              // kKey: any key the line can name; is_known_key says whether to use it
  std::string reason;   // kBye
};

// Each message as its line, LF included.
std::string hello_line(std::string_view game_version);
std::string event_message(const replay::Event& e);
std::string key_line(const Key& key);
std::string alive_line();
// Bytes a line cannot carry become '?', and a reason too long is cut.
std::string bye_line(std::string_view reason);

// Whether the two hellos can play together; if not, what to tell the player on the side that
// says `mine` (both versions named). Nothing when they match.
std::optional<std::string> refusal(const Hello& mine, const Hello& theirs);

// Turns the bytes one side sends, split anywhere, into messages, and checks them: the shape of
// every line, the values in it, and the order (a hello first and only once; events only from the
// host and keys only from the guest; event times that never go back; nothing after an end, a
// quit or a bye). The first fault stops it for good: what it read until then stays readable, and
// error() says what was wrong. It holds at most one unfinished line, and the messages not yet
// taken (bounded by what was fed).
class Decoder {
 public:
  explicit Decoder(Side from) : from_(from) {}

  // Takes the next bytes. Returns false once the stream is at fault (now or before).
  bool feed(std::string_view bytes);
  // The oldest message not taken yet.
  std::optional<Message> next();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void line(std::string_view text);
  void fail(std::string what);

  Side from_;
  std::string partial_;
  std::deque<Message> ready_;
  std::string error_;
  std::size_t lines_ = 0;
  bool hello_ = false;
  bool over_ = false;   // a bye, or the host's end or quit event
  bool ended_ = false;  // an end or quit event: only a bye may follow
  std::int64_t last_micros_ = 0;
};

// Whether `key` is one a keyboard of this game can send: an ordinary key (codes 1 to 255), an
// extended key that the key mapping gives (arrows, Home, F1 to F12, Alt+letter ...) or the break
// key. Anything else from a guest is dropped.
bool is_known_key(const Key& key);

// The host's rules for the keys a guest sends: unknown keys dropped, and no more than
// kKeysPerSecond taken in any second (a flood from a broken or hostile guest cannot fill the
// key queue faster than a player types).
class GuestKeyGate {
 public:
  static constexpr std::size_t kKeysPerSecond = 60;
  enum class Verdict : std::uint8_t { kTake, kUnknown, kTooFast };

  // `now` on any monotonic clock, never going back.
  Verdict admit(const Key& key, std::chrono::nanoseconds now);

 private:
  std::chrono::nanoseconds taken_[kKeysPerSecond]{};  // times of the last keys taken, a ring
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kazum::net
