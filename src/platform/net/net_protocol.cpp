/*
 * Turns the messages of online play into lines, and the other side's bytes back into checked
 * messages. Decoder::feed gathers bytes up to an LF and hands the line to Decoder::line; a message
 * that passes waits in a queue for next(). What a line may be depends on the lines before it, so
 * one Decoder must see one side's stream from its start and in order. Decoding a key does not
 * approve it: GuestKeyGate judges that separately, with is_known_key and a limit on the rate.
 */
#include "platform/net/net_protocol.h"

#include <utility>
#include <vector>

namespace kazum::net {
namespace {

bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

std::string version_text(const Hello& h) {
  return "kazum " + h.game_version + " (protocol " + std::to_string(h.protocol) + ")";
}

}  // namespace

std::string hello_line(std::string_view game_version) {
  return std::string("hello ") + kMagic + " " + std::to_string(kProtocolVersion) + " kazum " +
         std::string(game_version) + "\n";
}

std::string event_message(const replay::Event& e) { return replay::event_line(e); }

std::string key_line(const Key& key) { return "key " + replay::key_word(key) + "\n"; }

std::string alive_line() { return "alive\n"; }

std::string bye_line(std::string_view reason) {
  std::string line = "bye ";
  for (char c : reason) {
    // The size counts the four bytes of "bye ", so at most 236 bytes of the reason go in and the
    // line stops at the 240 a Decoder still accepts.
    if (line.size() >= kMaxLine) break;
    // An LF left in the reason would end the message early and make the rest a line of its own.
    line += printable(c) ? c : '?';
  }
  return line + "\n";
}

std::optional<std::string> refusal(const Hello& mine, const Hello& theirs) {
  if (mine == theirs) return std::nullopt;
  return "the other side plays " + version_text(theirs) + " and this one " + version_text(mine) +
         ": both need the same version";
}

bool Decoder::feed(std::string_view bytes) {
  for (char c : bytes) {
    // Tested at each byte because line() can fail partway through a chunk; the bytes after the
    // fault are dropped.
    if (failed()) return false;
    if (c == '\n') {
      line(partial_);
      partial_.clear();
      ++lines_;
    } else if (!printable(c)) {
      // Through unsigned char first: where char is signed, byte 0xE9 would otherwise be reported
      // as a huge number instead of 233.
      const auto b = static_cast<unsigned>(static_cast<unsigned char>(c));
      fail("a byte that no message holds (" + std::to_string(b) + ")");
    } else if (partial_.size() >= kMaxLine) {
      fail("a line longer than " + std::to_string(kMaxLine) + " bytes");
    } else {
      partial_ += c;
    }
  }
  return !failed();
}

std::optional<Message> Decoder::next() {
  if (ready_.empty()) return std::nullopt;
  Message m = std::move(ready_.front());
  ready_.pop_front();
  return m;
}

void Decoder::fail(std::string what) {
  if (failed()) return;
  error_ = "message " + std::to_string(lines_ + 1) + ": " + std::move(what);
}

void Decoder::line(std::string_view text) {
  const std::vector<std::string_view> w = replay::words_of(text);
  if (w.empty()) return fail("an empty line");
  const std::string_view kind = w[0];
  // After an end or quit one bye may still come; it clears ended_, so a second bye is refused like
  // anything else.
  if (over_ && !(ended_ && kind == "bye")) return fail("a message after the end");
  Message m;
  if (kind == "hello") {
    if (hello_) return fail("a second hello");
    // Any word count but five gives no protocol, and the test below then stops before it indexes
    // words that may not exist.
    const auto protocol = w.size() == 5 ? replay::number<int>(w[2], 1, 999'999'999) : std::nullopt;
    if (!protocol || w[1] != kMagic || w[3] != "kazum" || w[4].size() > 32)
      return fail("a hello is \"hello kazum-net PROTOCOL kazum VERSION\"");
    m.kind = Message::Kind::kHello;
    m.hello.protocol = *protocol;
    m.hello.game_version = std::string(w[4]);
    hello_ = true;
    ready_.push_back(std::move(m));
    return;
  }
  const bool known = kind == "k" || kind == "t" || kind == "end" || kind == "quit" ||
                     kind == "key" || kind == "alive" || kind == "bye";
  if (!known) return fail("an unknown message \"" + std::string(kind.substr(0, 16)) + "\"");
  if (!hello_) return fail("\"" + std::string(kind) + "\" before the hello");
  if (kind == "alive") {
    if (w.size() != 1) return fail("\"alive\" takes nothing after it");
    m.kind = Message::Kind::kAlive;
  } else if (kind == "bye") {
    m.kind = Message::Kind::kBye;
    // Cut from the text, not joined from the words, which keeps the spacing inside the reason; a
    // lone "bye" gives an empty one.
    const std::size_t start = text.find("bye") + 3;
    std::string_view reason = text.substr(start);
    while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
    m.reason = std::string(reason);
    over_ = true;
    ended_ = false;
  } else if (kind == "key") {
    if (from_ != Side::kGuest) return fail("a key from the host");
    const replay::KeyWord key = w.size() == 2 ? replay::key_of(w[1]) : replay::KeyWord{};
    if (!key.key) return fail("a key is \"key cN\", \"key xN\" (N from 0 to 255) or \"key b\"");
    m.kind = Message::Kind::kKey;
    m.key = *key.key;
  } else {
    if (from_ != Side::kHost) return fail("an event from the guest");
    std::string why;
    std::optional<replay::Event> e = replay::parse_event_line(text, why);
    if (!e) return fail(why);
    if (e->micros < last_micros_) return fail("an event earlier than the one before");
    last_micros_ = e->micros;
    if (e->kind == replay::Event::Kind::kEnd || e->kind == replay::Event::Kind::kQuit) {
      over_ = true;
      ended_ = true;
    }
    m.kind = Message::Kind::kEvent;
    m.event = *e;
  }
  ready_.push_back(std::move(m));
}

bool is_known_key(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kBreak: return true;
    // The decoder accepts "key c0", so code 0 has to be refused here.
    case Key::Kind::kChar: return key.code != 0;
    case Key::Kind::kExtended: break;
  }
  const std::uint8_t s = key.code;
  if (s >= scan::kF1 && s <= scan::kF10) return true;
  if (scan::is_alt_letter(s)) return true;
  switch (s) {
    case scan::kHome:
    case scan::kUp:
    case scan::kPageUp:
    case scan::kLeft:
    case scan::kRight:
    case scan::kEnd:
    case scan::kDown:
    case scan::kPageDown:
    case scan::kInsert:
    case scan::kDelete:
    case scan::kCtrlLeft:
    case scan::kCtrlRight:
    case scan::kCtrlEnd:
    case scan::kF11:
    case scan::kF12: return true;
    default: return false;
  }
}

// Once the ring is full, next_ is both the oldest time and the slot to overwrite; until then
// count_ keeps unused slots from being read as times. Refused keys are not recorded, so they do
// not prolong the wait. With 60 keys taken from 0 s to 0.5 s, one at 0.9 s is too fast and one at
// 1.0 s is taken.
GuestKeyGate::Verdict GuestKeyGate::admit(const Key& key, std::chrono::nanoseconds now) {
  if (!is_known_key(key)) return Verdict::kUnknown;
  // The oldest of the last kKeysPerSecond keys taken: when it is less than a second old, this
  // key would make one more than allowed within that second.
  if (count_ == kKeysPerSecond && now - taken_[next_] < std::chrono::seconds(1))
    return Verdict::kTooFast;
  taken_[next_] = now;
  next_ = (next_ + 1) % kKeysPerSecond;
  if (count_ < kKeysPerSecond) ++count_;
  return Verdict::kTake;
}

}  // namespace kazum::net
