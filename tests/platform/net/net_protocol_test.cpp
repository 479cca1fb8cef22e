// The messages of online play: what one side writes the other reads back the same however the
// bytes are split; every stream that is not the protocol stops the decoder with a reason and
// never crashes it; the host's rules for a guest's keys.
#include "platform/net/net_protocol.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kazum::net {
namespace {

using std::chrono::milliseconds;
using Kind = Message::Kind;

// Opens nearly every stream below, since the decoder takes nothing else first. It counts as
// message 1, so a fault right after it is reported as message 2.
const std::string kHello = hello_line("2.0");

// Holds each kind of message a host may send. The order matters: micros never go back (1250, 1300,
// 2000, 3000), because the decoder refuses an event earlier than the one before, and after the end
// event only a bye is still read.
std::string host_stream() {
  replay::Event k;
  k.micros = 1250;
  k.read = KeyRead::kPoll;
  k.digest = 0x0123456789abcdefull;
  replay::Event k2 = k;
  k2.micros = 1300;
  k2.read = KeyRead::kWait;
  k2.key = Key::extended(scan::kLeft);
  replay::Event t;
  t.kind = replay::Event::Kind::kTime;
  t.micros = 2000;
  // The last moment of a day, the top of every field; one step on, 24:00:00.00, is refused as a
  // bad time further down.
  t.time = {23, 59, 59, 99};
  t.repeat = 10000;
  replay::Event end;
  end.kind = replay::Event::Kind::kEnd;
  end.micros = 3000;
  return kHello + event_message(k) + alive_line() + event_message(k2) + event_message(t) +
         event_message(end) + bye_line("the game ended");
}

// Drains the decoder and writes each message again with the protocol's own writers, so one
// comparison with the sent lines checks both the reading and the order.
std::vector<std::string> lines_of(Decoder& d) {
  std::vector<std::string> out;
  while (std::optional<Message> m = d.next()) {
    switch (m->kind) {
      case Kind::kHello: out.push_back(hello_line(m->hello.game_version)); break;
      case Kind::kEvent: out.push_back(event_message(m->event)); break;
      case Kind::kKey: out.push_back(key_line(m->key)); break;
      case Kind::kAlive: out.push_back(alive_line()); break;
      case Kind::kBye: out.push_back(bye_line(m->reason)); break;
    }
  }
  return out;
}

// Each piece keeps its newline, as the writers' lines do. The text must end in a newline:
// otherwise find gives npos, eol + 1 wraps to 0 and the loop starts over from the beginning.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t eol = s.find('\n', pos);
    out.push_back(s.substr(pos, eol + 1 - pos));
    pos = eol + 1;
  }
  return out;
}

TEST(NetProtocol, EveryMessageReadsBackTheSameHoweverTheBytesAreSplit) {
  // One key of each form: a character by its code ('z' is 122), an extended key by its scan code,
  // and the break key with no number. The three lines take 9 + 8 + 6 = 23 bytes.
  const std::string guest = kHello + key_line(Key::character('z')) + key_line(Key::extended(77)) +
                            key_line(Key::break_key()) + alive_line() + bye_line("closed");
  // The keys in the words a recording writes them in.
  EXPECT_EQ(guest.substr(kHello.size(), 23), "key c122\nkey x77\nkey b\n");
  const struct {
    // The side that wrote the bytes, not the one reading them; the decoder needs it because each
    // side may send different messages.
    Side from;
    std::string bytes;
  } streams[] = {{Side::kHost, host_stream()}, {Side::kGuest, guest}};
  // A fixed seed, so that a split that fails comes back on the next run.
  std::mt19937 rng(7);
  for (const auto& s : streams) {
    const std::vector<std::string> expected = split_lines(s.bytes);
    // Whole, byte by byte, and in random pieces.
    for (int way = 0; way < 12; ++way) {
      Decoder d(s.from);
      std::size_t pos = 0;
      while (pos < s.bytes.size()) {
        // Way 0 feeds everything at once, way 1 single bytes, and the other ten pieces of 1 to 17
        // bytes; the next line cuts the last piece to what is left.
        std::size_t n = way == 0 ? s.bytes.size() : way == 1 ? 1 : 1 + rng() % 17;
        n = std::min(n, s.bytes.size() - pos);
        ASSERT_TRUE(d.feed(std::string_view(s.bytes).substr(pos, n))) << d.error();
        pos += n;
      }
      EXPECT_EQ(lines_of(d), expected) << "way " << way;
    }
  }
}

TEST(NetProtocol, WhatIsNotTheProtocolStopsTheDecoderWithAReason) {
  // Good in itself, so where it is refused the cause is its sender or its place: at time 5 it
  // comes too early after an event at 9.
  const std::string ok_event = "k 5 p - 00000000000000ff\n";
  const struct {
    const char* name;
    Side from;
    // A string and not a char pointer, so that the nul byte case keeps its nul.
    std::string bytes;
    const char* error;  // a part of the message
    // Whole messages read before the fault, the hello included: for "time goes back" these are the
    // hello and the event at 9.
    std::size_t messages_before;
  } cases[] = {
      {"nul byte", Side::kHost, kHello + std::string("k 5\0", 4), "message 2: a byte that no", 1},
      {"high byte", Side::kGuest, "\xff", "message 1: a byte that no message holds (255)", 0},
      {"tab", Side::kHost, "hello\tkazum-net", "(9)", 0},
      {"carriage return", Side::kHost, kHello + "alive\r\n", "(13)", 1},
      {"long line", Side::kHost, kHello + std::string(300, 'a'), "longer than 240", 1},
      {"http", Side::kHost, "GET / HTTP/1.1\n", "an unknown message \"GET\"", 0},
      {"empty line", Side::kGuest, kHello + "\n", "an empty line", 1},
      {"no hello", Side::kGuest, "key c13\n", "\"key\" before the hello", 0},
      {"two hellos", Side::kGuest, kHello + kHello, "a second hello", 1},
      {"bad magic", Side::kHost, "hello kazam-net 1 kazum 2.0\n", "a hello is", 0},
      {"hello short", Side::kHost, "hello kazum-net 1 kazum\n", "a hello is", 0},
      {"protocol 0", Side::kHost, "hello kazum-net 0 kazum 2.0\n", "a hello is", 0},
      {"huge protocol", Side::kHost, "hello kazum-net 99999999999 kazum 2.0\n", "a hello is", 0},
      {"long version", Side::kHost, "hello kazum-net 1 kazum " + std::string(33, '9') + "\n",
       "a hello is", 0},
      {"key from host", Side::kHost, kHello + "key c13\n", "a key from the host", 1},
      {"event from guest", Side::kGuest, kHello + ok_event, "an event from the guest", 1},
      {"key 256", Side::kGuest, kHello + "key c256\n", "a key is", 1},
      {"key sign", Side::kGuest, kHello + "key x-1\n", "a key is", 1},
      {"key two words", Side::kGuest, kHello + "key c13 c14\n", "a key is", 1},
      {"key none", Side::kGuest, kHello + "key\n", "a key is", 1},
      {"key of no key", Side::kGuest, kHello + "key -\n", "a key is", 1},
      {"alive extra", Side::kGuest, kHello + "alive now\n", "takes nothing", 1},
      {"bad event", Side::kHost, kHello + "k 5 q - 00000000000000ff\n", "a key read is", 1},
      {"short digest", Side::kHost, kHello + "k 5 p - ff\n", "a key read is", 1},
      {"bad time", Side::kHost, kHello + "t 5 24:00:00.00 1\n", "a time reading is", 1},
      {"time goes back", Side::kHost, kHello + "k 9 p - 00000000000000ff\n" + ok_event,
       "earlier than", 2},
      {"after end", Side::kHost, kHello + "end 9 0\n" + ok_event, "after the end", 2},
      {"after bye", Side::kGuest, kHello + "bye x\nkey c13\n", "after the end", 2},
      {"bye after bye", Side::kHost, kHello + "end 9 0\nbye a\nbye b\n", "after the end", 3},
  };
  for (const auto& c : cases) {
    Decoder d(c.from);
    // One feed brings both the good messages and the fault. Several cases have no newline at all:
    // a forbidden byte or an overlong line is refused without waiting for the line's end.
    EXPECT_FALSE(d.feed(c.bytes)) << c.name;
    EXPECT_TRUE(d.failed()) << c.name;
    EXPECT_NE(d.error().find(c.error), std::string::npos) << c.name << ": " << d.error();
    // A failure does not throw away what was read before it; those messages can still be taken
    // out.
    std::size_t n = 0;
    while (d.next()) ++n;
    EXPECT_EQ(n, c.messages_before) << c.name;
    // Stopped for good: even a good message is not read any more.
    EXPECT_FALSE(d.feed(alive_line())) << c.name;
    EXPECT_FALSE(d.next()) << c.name;
  }
}

TEST(NetProtocol, RandomBytesNeverCrashTheDecoder) {
  std::mt19937 rng(20);
  for (int round = 0; round < 2000; ++round) {
    Decoder d(round % 2 ? Side::kHost : Side::kGuest);
    // Two rounds in three start with a good hello; without one, random bytes seldom get past the
    // first message.
    std::string bytes = round % 3 ? kHello : "";
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      // Mostly bytes of real messages, so that the checks after the framing are reached too.
      const char* alphabet = "kteyndquitbhlowalivex0123456789:.-pc \n";
      // Seven bytes in eight come from the alphabet's 38 characters, the newline among them so
      // that lines do end; the eighth may have any value.
      bytes += rng() % 8 ? alphabet[rng() % 38] : static_cast<char>(rng());
    }
    // The result is ignored on purpose: a refusal is as good as an acceptance here, and messages
    // read before it are still drained below.
    d.feed(bytes);
    while (std::optional<Message> m = d.next()) {
      if (m->kind == Kind::kBye) {
        EXPECT_LE(m->reason.size(), kMaxLine);
      }
    }
    if (d.failed()) {
      // Searching backwards from position 0 can match only at the start, so this checks the
      // prefix.
      EXPECT_EQ(d.error().rfind("message ", 0), 0u) << d.error();
    }
  }
}

TEST(NetProtocol, AByeCarriesItsReasonInOneSafeLine) {
  // A newline left in the reason would end the bye early and make the rest a message of its own,
  // so it becomes '?', as do control and high bytes. A long reason is cut to kMaxLine less the 4
  // bytes of "bye "; the newline is not counted.
  const struct {
    std::string reason;
    std::string line;
  } cases[] = {
      {"the guest closed", "bye the guest closed\n"},
      {"", "bye \n"},
      {"two\nlines\x01\xff", "bye two?lines??\n"},
      {std::string(500, 'r'), "bye " + std::string(kMaxLine - 4, 'r') + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bye_line(c.reason), c.line);
    Decoder d(Side::kGuest);
    ASSERT_TRUE(d.feed(kHello + bye_line(c.reason))) << d.error();
    // Takes the hello out of the way; the bye is the second message.
    d.next();
    const std::optional<Message> m = d.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::kBye);
    EXPECT_EQ("bye " + m->reason + "\n", c.line);
  }
}

TEST(NetProtocol, AnotherVersionIsRefusedNamingBoth) {
  const Hello mine{1, "2.0"};
  // No value means the two sides may play together. In the cases below a difference in either the
  // game version or the protocol alone is enough to refuse.
  EXPECT_FALSE(refusal(mine, Hello{1, "2.0"}));
  const struct {
    Hello theirs;
    const char* message;
  } cases[] = {
      {{1, "2.1"},
       "the other side plays kazum 2.1 (protocol 1) and this one kazum 2.0 (protocol 1): both "
       "need the same version"},
      {{2, "2.0"},
       "the other side plays kazum 2.0 (protocol 2) and this one kazum 2.0 (protocol 1): both "
       "need the same version"},
  };
  for (const auto& c : cases) {
    // A newer side's hello still reads: the hello's shape never changes.
    Decoder d(Side::kGuest);
    // Written out by hand because hello_line takes only the game version, and one case needs
    // protocol 2.
    ASSERT_TRUE(d.feed("hello kazum-net " + std::to_string(c.theirs.protocol) + " kazum " +
                       c.theirs.game_version + "\n"))
        << d.error();
    const std::optional<Message> m = d.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->hello, c.theirs);
    // A missing refusal becomes an empty text, which fails the comparison instead of throwing.
    EXPECT_EQ(refusal(mine, m->hello).value_or(""), c.message);
  }
}

TEST(NetProtocol, OnlyKeysAKeyboardOfTheGameSendsAreKnown) {
  const struct {
    Key key;
    bool known;
  } cases[] = {
      {Key::character('z'), true},
      {Key::character(13), true},
      {Key::character(27), true},
      {Key::character(255), true},
      {Key::character(0), false},
      {Key::extended(scan::kLeft), true},
      {Key::extended(scan::kRight), true},
      {Key::extended(scan::kF1), true},
      {Key::extended(scan::kF12), true},
      {Key::extended(*scan::alt_letter('q')), true},
      {Key::extended(*scan::alt_letter('m')), true},
      {Key::extended(0), false},
      {Key::extended(1), false},
      {Key::extended(76), false},  // the keypad's 5 gives no key
      {Key::extended(200), false},
      {Key::break_key(), true},
  };
  for (const auto& c : cases) {
    // On a failure the key is named as its protocol line.
    EXPECT_EQ(is_known_key(c.key), c.known) << key_line(c.key);
  }
}

TEST(NetProtocol, TheGateTakesAtMostSixtyGuestKeysInAnySecond) {
  using V = GuestKeyGate::Verdict;
  const Key z = Key::character('z');
  {
    // A flood: 1000 keys a second for 3 s. Each second lets 60 through.
    GuestKeyGate gate;
    // Keys taken in each second of the flood. The gate takes those at 0 to 59 ms, then none until
    // 1000 ms, when the first leaves the window. Refused keys must not count, or the window would
    // stay full and the later seconds would take none.
    int taken[3] = {};
    for (int ms = 0; ms < 3000; ++ms) {
      if (gate.admit(z, milliseconds(ms)) == V::kTake) ++taken[ms / 1000];
    }
    EXPECT_EQ(taken[0], 60);
    EXPECT_EQ(taken[1], 60);
    EXPECT_EQ(taken[2], 60);
  }
  {
    // A player holding a key (auto-repeat at 30 a second) never loses one.
    GuestKeyGate gate;
    // At 33 ms apart, no second holds more than 31 presses, about half of the limit.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(gate.admit(z, milliseconds(i * 33)), V::kTake) << i;
  }
  {
    // Exactly 60 a second, evenly: all taken; a 61st inside the window is not.
    GuestKeyGate gate;
    // The last of the 60 comes at 59 * 16 = 944 ms, so at 999 ms all of them are still inside the
    // window, and at 1000 ms the one from 0 is a full second old and makes room.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(gate.admit(z, milliseconds(i * 16)), V::kTake);
    EXPECT_EQ(gate.admit(z, milliseconds(999)), V::kTooFast);
    EXPECT_EQ(gate.admit(z, milliseconds(1000)), V::kTake);  // the first left the window
    // Unknown keys are dropped and do not count.
    EXPECT_EQ(gate.admit(Key::extended(200), milliseconds(5000)), V::kUnknown);
  }
}

}  // namespace
}  // namespace kazum::net
