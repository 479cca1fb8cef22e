// The predicting guest on the headless console, fed a real host's stream (a host's game played
// over the in-process loopback) as slowly as each case wants: its own key shows at once; the host's
// events that hold it where the prediction put it change nothing; a host key that came first
// corrects the screen to the host's; a beep is not heard again on the re-run; the ninth
// unconfirmed key waits for the host; a screen that waits is shown once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/headless/headless_port.h"
#include "platform/net/net_link.h"
#include "platform/net/net_play.h"
#include "platform/net/predicting_guest.h"
#include "support/keys.h"
#include "support/net_probe.h"

namespace kazum::net {
namespace {

using namespace std::chrono_literals;
using replay::Event;
using test::ch;
using test::kEnter;
using test::kEscape;
using test::kLeft;
using test::kRight;

constexpr char kVersion[] = "test";

using test::OneListener;

enum class Who { kHost, kGuest };
struct Press {
  Who who;
  Key key;
};

// A host's run of one match, played as the host's and the guest's presses come, one at a time:
// what it sends the guest, as events.
std::vector<Event> host_stream(const std::vector<Press>& presses) {
  HeadlessPort machine;
  machine.set_seconds_since_midnight(36000.25);
  OneListener listener;
  auto [h, g] = loopback_pair();
  listener.waiting = std::move(h);
  std::unique_ptr<Transport> guest_end = std::move(g);
  GuestSeat seat(listener, kVersion);
  guest_end->send(hello_line(kVersion));
  seat.pump(machine.monotonic_now());
  NetHostPort port(machine, seat);
  Console console(port);
  port.attach(console.keys());
  std::size_t next = 0;
  Nanos ready_at{0};
  machine.on_sleep = [&](Nanos) {
    const Nanos now = machine.monotonic_now();
    if (!console.keys().empty() || now < ready_at || next >= presses.size()) return;
    const Press& p = presses[next++];
    if (p.who == Who::kHost) {
      console.keys().push(p.key);
    } else {
      guest_end->send(key_line(p.key));
    }
    ready_at = now + 60ms;  // the guest's key reaches the host's queue well within it
  };
  machine.key_source = [] { return std::optional<Key>{}; };
  try {
    run_game(console);
  } catch (const ProgramExit& e) {
    port.finish(e.code, e.from_machine);
  }
  std::string received;
  guest_end->receive(received);
  std::vector<Event> events;
  std::size_t at = 0;
  while (at < received.size()) {
    const std::size_t end = received.find('\n', at);
    const std::string_view line(received.data() + at, end - at);
    at = end + 1;
    const char c = line.empty() ? ' ' : line[0];
    if (c != 'k' && c != 't' && c != 'e' && c != 'q') continue;  // hello, alive, bye
    if (line.substr(0, 4) == "key ") continue;
    std::string why;
    if (std::optional<Event> e = replay::parse_event_line(line, why)) events.push_back(*e);
  }
  return events;
}

// The presses of a match: the pickers, the arena line, a walk and kicks, the end. `fight_first`
// go in the fight before the guest's walk; `arena` replace the host's arena line.
std::vector<Press> match(const std::vector<Press>& fight_first = {},
                         const std::vector<Press>& arena = {{Who::kHost, ch('3')},
                                                            {Who::kHost, kEnter}}) {
  std::vector<Press> p{{Who::kHost, ch('k')}};
  for (Key k : {kRight, kRight, kRight, kEnter}) p.push_back({Who::kHost, k});
  for (Key k : {kRight, kRight, kRight, kRight, kRight, kEnter}) p.push_back({Who::kGuest, k});
  p.insert(p.end(), arena.begin(), arena.end());
  p.insert(p.end(), fight_first.begin(), fight_first.end());
  for (int i = 0; i < 15; ++i) p.push_back({Who::kGuest, kLeft});
  for (int i = 0; i < 10; ++i) p.push_back({Who::kGuest, ch('1')});
  p.push_back({Who::kHost, ch('q')});
  p.push_back({Who::kGuest, ch('w')});
  p.push_back({Who::kHost, kEscape});
  return p;
}

// The index of the `n`th (0-based) event of the stream that holds a key.
std::size_t nth_key(const std::vector<Event>& events, std::size_t n) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == Event::Kind::kKeyRead && events[i].key && n-- == 0) return i;
  }
  ADD_FAILURE() << "the stream has fewer keys";
  return events.size();
}

struct Stop {};

// The host as the guest hears it: the stream's first `revealed` events, and the guest's waits,
// where the case acts (it presses keys, reveals more) until it says it is done.
struct Feed : HostFeed {
  HeadlessPort& machine;
  std::vector<Event> events;
  std::size_t revealed = 0;
  std::size_t given = 0;
  std::vector<Key> sent;
  std::function<bool()> at_wait;  // false: the case is done
  int waits = 0;

  Feed(HeadlessPort& m, std::vector<Event> e) : machine(m), events(std::move(e)) {}
  void pump(std::deque<Event>& into, std::size_t room) override {
    while (given < revealed && room-- > 0) into.push_back(events[given++]);
  }
  void send_key(const Key& key) override { sent.push_back(key); }
  void wait(Nanos deadline, const KeyQueue&) override {
    machine.advance(std::min(deadline - machine.monotonic_now(), Nanos(5ms)));
    if (++waits > 20000 || !at_wait()) throw Stop{};
  }
  std::optional<std::string> lost() override { return std::nullopt; }
  void out_of_step(const std::string&) override {}
};

// The guest's side: what it showed last (the screen's digest at its last quiet point).
struct Guest {
  HeadlessPort machine;
  Feed feed;
  PredictingGuest port{machine, feed};
  Console console{port};
  std::uint64_t shown = 0;
  int quiets = 0;

  explicit Guest(std::vector<Event> events) : feed(machine, std::move(events)) {
    machine.on_quiet = [this] {
      shown = console.screen_digest();
      ++quiets;
    };
  }
  void run() {
    try {
      port.run(console);
    } catch (const Stop&) {
    }
  }
  // Whether the guest stands waiting with everything revealed taken and its frame shown.
  bool settled() const { return feed.given == feed.revealed && port.answered() >= feed.revealed; }
};

// The digest the host's stream holds at the first read after `index`: the screen its game showed
// once it had acted on that event's key.
std::uint64_t screen_after(const std::vector<Event>& events, std::size_t index) {
  for (std::size_t i = index + 1; i < events.size(); ++i)
    if (events[i].kind == Event::Kind::kKeyRead) return events[i].digest;
  return 0;
}

TEST(PredictingGuest, ItsOwnKeyShowsAtOnceAndTheHostsConfirmationChangesNothing) {
  const std::vector<Event> events = host_stream(match());
  const std::size_t right = nth_key(events, 5);  // the guest's first Right, at its picker
  Guest g(events);
  g.feed.revealed = right;
  int stage = 0;
  std::uint64_t predicted = 0;
  int quiets_then = 0;
  g.feed.at_wait = [&] {
    if (!g.settled()) return true;
    switch (stage) {
      case 0:
        EXPECT_EQ(g.shown, events[right - 1].digest) << "the picker, before the key";
        g.port.press(kRight);
        stage = 1;
        return true;
      case 1:
        predicted = g.shown;
        EXPECT_EQ(predicted, screen_after(events, right)) << "the key shown before the host has it";
        EXPECT_EQ(g.port.unconfirmed(), 1U);
        quiets_then = g.quiets;
        g.feed.revealed = right + 2;  // the host's read of the key, and its next empty poll
        stage = 2;
        return true;
      default:
        EXPECT_EQ(g.shown, predicted);
        EXPECT_EQ(g.port.rollbacks(), 0U);
        EXPECT_EQ(g.port.unconfirmed(), 0U);
        EXPECT_LE(g.quiets - quiets_then, 1) << "nothing drawn anew";
        return false;
    }
  };
  g.run();
  EXPECT_EQ(stage, 2);
  ASSERT_EQ(g.feed.sent.size(), 1U);
  EXPECT_EQ(g.feed.sent[0], kRight);
}

TEST(PredictingGuest, AHostKeyFirstCorrectsTheScreenToTheHosts) {
  // In the fight the host's player steps right before the guest's steps left.
  const std::vector<Event> events = host_stream(match({{Who::kHost, ch('x')}}));
  const std::size_t host_step = nth_key(events, 13);
  const std::size_t guest_step = nth_key(events, 14);
  Guest g(events);
  g.feed.revealed = host_step;
  int stage = 0;
  std::uint64_t predicted = 0;
  g.feed.at_wait = [&] {
    if (!g.settled()) return true;
    switch (stage) {
      case 0:
        g.port.press(kLeft);
        stage = 1;
        return true;
      case 1:
        predicted = g.shown;
        g.feed.revealed = guest_step + 2;
        stage = 2;
        return true;
      default:
        EXPECT_EQ(g.port.rollbacks(), 1U);
        EXPECT_NE(g.shown, predicted);
        EXPECT_EQ(g.shown, screen_after(events, guest_step)) << "both steps, the host's first";
        EXPECT_EQ(g.port.unconfirmed(), 0U);
        return false;
    }
  };
  g.run();
  EXPECT_EQ(stage, 2);
}

TEST(PredictingGuest, ABeepIsNotHeardAgainOnTheRerun) {
  // At the arena line the host types its digit before the guest's Up (which the line refuses
  // with a beep) reaches it.
  const std::vector<Event> events = host_stream(match(
      {}, {{Who::kHost, ch('3')}, {Who::kGuest, Key::extended(scan::kUp)}, {Who::kHost, kEnter}}));
  const std::size_t digit = nth_key(events, 11);
  const std::size_t up = nth_key(events, 12);
  Guest g(events);
  g.feed.revealed = digit;
  int stage = 0;
  g.feed.at_wait = [&] {
    if (!g.settled()) return true;
    switch (stage) {
      case 0:
        g.port.press(Key::extended(scan::kUp));
        stage = 1;
        return true;
      case 1:
        EXPECT_EQ(g.machine.beeps, 1) << "the predicted key's beep";
        g.feed.revealed = up + 1;
        stage = 2;
        return true;
      default:
        EXPECT_EQ(g.port.rollbacks(), 1U);
        EXPECT_EQ(g.port.answered(), up + 1) << "the host's run, to the guest's key";
        EXPECT_EQ(g.machine.beeps, 1) << "heard once";
        return false;
    }
  };
  g.run();
  EXPECT_EQ(stage, 2);
}

TEST(PredictingGuest, TheNinthUnconfirmedKeyWaitsForTheHost) {
  const std::vector<Event> events = host_stream(match());
  const std::size_t first_left = nth_key(events, 13);
  const std::size_t eighth = nth_key(events, 20);
  const std::size_t ninth = nth_key(events, 21);
  Guest g(events);
  g.feed.revealed = first_left;
  int stage = 0;
  g.feed.at_wait = [&] {
    if (!g.settled()) return true;
    switch (stage) {
      case 0:
        for (int i = 0; i < 9; ++i) g.port.press(kLeft);
        stage = 1;
        return true;
      case 1:
        EXPECT_EQ(g.port.unconfirmed(), PredictingGuest::kMostUnconfirmed);
        EXPECT_EQ(g.shown, screen_after(events, eighth)) << "eight steps predicted, not nine";
        EXPECT_EQ(g.feed.sent.size(), 9U) << "every key goes to the host";
        g.feed.revealed = ninth + 2;
        stage = 2;
        return true;
      default:
        // (The host read the eight with an empty poll between each, where the prediction had
        // them back to back: corrected, to the same screen.)
        EXPECT_EQ(g.shown, screen_after(events, ninth))
            << "the ninth, as the host's events bring it";
        EXPECT_EQ(g.port.unconfirmed(), 0U);
        return false;
    }
  };
  g.run();
  EXPECT_EQ(stage, 2);
}

TEST(PredictingGuest, AScreenWaitingForAKeyIsShownOnceWhileItWaits) {
  // The title's key wait, the guest's own picker and the fight, with nobody pressing: the live
  // port hears of the frame once, not at every look at the network (each a present, a rest
  // turned into a busy loop).
  const std::vector<Event> events = host_stream(match());
  for (const std::size_t key : {0, 5, 13}) {
    SCOPED_TRACE("waiting for the stream's key " + std::to_string(key));
    Guest g(events);
    g.feed.revealed = nth_key(events, key);
    // From a second past the host's own read of the key (the title has drawn itself by then).
    const Nanos waiting = std::chrono::microseconds(events[g.feed.revealed].micros) + 1s;
    int waits = 0;
    int quiets_then = 0;
    g.feed.at_wait = [&] {
      if (!g.settled() || g.machine.monotonic_now() < waiting) return true;
      if (waits++ == 0) quiets_then = g.quiets;
      return waits < 50;
    };
    g.run();
    EXPECT_EQ(waits, 50);
    EXPECT_GT(quiets_then, 0) << "the screen never shown";
    EXPECT_EQ(g.quiets, quiets_then) << "told again of a frame already shown";
  }
}

TEST(PredictingGuest, FollowsAWholeMatchToTheSameEnd) {
  // Everything revealed at once: the guest replays the host's run to its end as a replica does.
  const std::vector<Event> events = host_stream(match());
  Guest g(events);
  g.feed.revealed = events.size();
  g.feed.at_wait = [] { return true; };
  int code = -1;
  try {
    g.port.run(g.console);
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const Stop&) {
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g.port.rollbacks(), 0U);
}

}  // namespace
}  // namespace kazum::net
