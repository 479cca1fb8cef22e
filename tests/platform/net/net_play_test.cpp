// Online play on the headless console, over the in-process loopback, on one thread: the host's
// game runs a whole match with the guest's keys arriving as the guest presses them, then the
// guest's replica follows the host's stream as it trickles in, to the same screens (every
// digest compared) and the same end. A guest that goes mid-fight leaves the host playing on
// alone; a replica that goes out of step says so to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "game/fight_fixture.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "platform/net/net_link.h"
#include "platform/net/net_play.h"
#include "support/corpus.h"
#include "support/keys.h"
#include "support/net_probe.h"
#include "support/screen_reader.h"

namespace kazum::net {
namespace {

using namespace std::chrono_literals;
using test::ch;
using test::kEnter;
using test::kEscape;
using test::kLeft;
using test::kRight;
using test::ScreenReader;

constexpr char kVersion[] = "test";

using test::OneListener;

enum class Who { kHost, kGuest };
struct Press {
  Who who;
  Key key;
  std::vector<Key> with = {};  // the guest's keys sent after `key` in the same write
};

// One match: each player picks a colour, the host types the arena, the guest walks player 2 up
// to player 1 and kicks ten times, either side ends "FINISH HIM/HER!" and the effect, and the
// host's Escape ends the winner screen.
std::vector<Press> one_match() {
  std::vector<Press> p{{Who::kHost, ch('k')}};
  for (Key k : {kRight, kRight, kRight, kEnter}) p.push_back({Who::kHost, k});
  for (Key k : {kRight, kRight, kRight, kRight, kRight, kEnter}) p.push_back({Who::kGuest, k});
  for (Key k : {ch('3'), kEnter}) p.push_back({Who::kHost, k});
  for (int i = 0; i < 15; ++i) p.push_back({Who::kGuest, kLeft});
  for (int i = 0; i < 10; ++i) p.push_back({Who::kGuest, ch('1')});
  p.push_back({Who::kHost, ch('q')});
  p.push_back({Who::kGuest, ch('w')});
  p.push_back({Who::kHost, kEscape});
  return p;
}

// The host's side of a run: its headless machine, the seat with the guest's end of a loopback
// in it, the port, the console. The presses reach the game one by one, each once the game has
// taken the one before and waited 40 ms more: the host's own keys into its queue (as a window
// puts them there within a wait), the guest's as messages from the guest's end.
struct HostRun {
  HeadlessPort machine;
  OneListener listener;
  std::unique_ptr<Transport> guest_end;
  std::unique_ptr<GuestSeat> seat;
  std::unique_ptr<NetHostPort> port;
  std::unique_ptr<Console> console;
  std::vector<std::string> notes;
  std::string received;  // what the guest's end has been sent
  int exit_code = -1;
  Frame last_quiet;  // the screen at the game's last wait (the end leaves it for text mode)
  std::vector<Frame> at_press;  // the screen as each press came
  // Whether a press waits until the guest's keys sent before it are decided (a test that sends
  // the guest's keys of its own, as a flood, turns it off).
  bool wait_for_guest_keys = true;
  // Called first at every sleep of the game, and as the host's keyboard types once the guest
  // has been sent away.
  std::function<void(Nanos now)> each_sleep;
  std::vector<Nanos> host_key_waits;  // from each host's press to the game's taking it
  test::NetHostProbe probe() const { return {*port}; }
  bool noted(std::string_view part) const {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(part) != n.npos; });
  }

  HostRun() {
    machine.set_seconds_since_midnight(36000.25);
    auto [h, g] = loopback_pair();
    listener.waiting = std::move(h);
    guest_end = std::move(g);
    seat = std::make_unique<GuestSeat>(listener, kVersion);
    guest_end->send(hello_line(kVersion));
    seat->pump(machine.monotonic_now());
    port = std::make_unique<NetHostPort>(machine, *seat);
    port->on_note = [this](const std::string& n) { notes.push_back(n); };
    console = std::make_unique<Console>(*port);
    port->attach(console->keys());
    machine.on_quiet = [this] { console->copy_frame(last_quiet); };
  }

  // Plays `presses`; `stop_after` of them in, the guest's end goes (it crashed).
  void play(const std::vector<Press>& presses, std::size_t stop_after = ~std::size_t{0}) {
    std::size_t next = 0;
    std::size_t guest_sent = 0;
    Nanos ready_at{0};
    std::optional<Nanos> host_pressed;
    // Once the guest has been sent away, the host's keyboard types the rest as the game asks.
    machine.key_source = [&]() -> std::optional<Key> {
      if (each_sleep) each_sleep(machine.monotonic_now());
      if (seat->guest() || next >= presses.size()) return std::nullopt;
      return presses[next++].key;
    };
    machine.on_sleep = [&](Nanos) {
      const Nanos now = machine.monotonic_now();
      ASSERT_LT(now, 30min) << "the game waits for a key the script does not have";
      if (each_sleep) each_sleep(now);
      if (host_pressed && console->keys().empty()) {
        host_key_waits.push_back(now - *host_pressed);
        host_pressed.reset();
      }
      const bool taken = console->keys().empty() &&
                         (!wait_for_guest_keys ||
                          probe().guest_keys_taken() + probe().guest_keys_dropped() == guest_sent);
      if (!taken) {
        ready_at = now + 40ms;
        return;
      }
      if (now < ready_at || next >= presses.size()) return;
      if ((next == stop_after || !seat->guest()) && guest_end) {
        // The guest crashed, or was sent away: the host's keyboard types the rest, for both
        // players.
        guest_end.reset();
        for (; next < presses.size(); ++next) machine.script(presses[next].key);
        return;
      }
      at_press.emplace_back();
      console->copy_frame(at_press.back());
      const Press& p = presses[next++];
      if (p.who == Who::kHost) {
        console->keys().push(p.key);
        host_pressed = now;
      } else {
        std::string lines = key_line(p.key);
        for (const Key& k : p.with) lines += key_line(k);
        guest_end->send(lines);
        guest_sent += 1 + p.with.size();
      }
      ready_at = now + 40ms;
    };
    try {
      run_game(*console);
    } catch (const ProgramExit& e) {
      port->finish(e.code, e.from_machine);
      exit_code = e.code;
    }
    if (guest_end) guest_end->receive(received);
  }
};

// The guest's side, fed the host's bytes as a network would bring them: each event line
// `latency` after the host's game made it, on the guest's clock (which its game's sleeps and its
// waits for late events move). The guest's waits are what deliver them. Its port is made
// `start_late` after the link opened (a window that takes that long to open).
struct GuestRun {
  HeadlessPort machine;
  std::unique_ptr<Transport> host_end;
  std::unique_ptr<Link> link;
  std::unique_ptr<NetGuestPort> port;
  std::unique_ptr<Console> console;
  std::string sent;  // what the host's end has been sent
  int exit_code = -1;
  std::string lost;
  Frame last_quiet;

  explicit GuestRun(const std::string& host_bytes, Nanos latency = 20ms, Nanos start_late = 0ms) {
    auto [h, g] = loopback_pair();
    host_end = std::move(h);
    link = std::make_unique<Link>(std::move(g), Side::kGuest, kVersion, machine.monotonic_now());
    // The hello at once; the rest as its time comes.
    std::size_t pos = host_bytes.find('\n') + 1;
    host_end->send(host_bytes.substr(0, pos));
    link->pump(machine.monotonic_now());
    machine.advance(start_late);
    port = std::make_unique<NetGuestPort>(machine, *link);
    console = std::make_unique<Console>(*port);
    port->attach(console->keys());
    machine.on_quiet = [this] { console->copy_frame(last_quiet); };
    machine.on_sleep = [this, host_bytes, pos, latency](Nanos) mutable {
      const Nanos now = machine.monotonic_now();
      while (pos < host_bytes.size()) {
        const std::size_t eol = host_bytes.find('\n', pos) + 1;
        const std::string line = host_bytes.substr(pos, eol - pos);
        const std::size_t blank = line.find(' ');
        const bool event = line.rfind("k ", 0) == 0 || line.rfind("t ", 0) == 0 ||
                           line.rfind("end ", 0) == 0 || line.rfind("quit ", 0) == 0;
        if (event && std::chrono::microseconds(std::stoll(line.substr(blank + 1))) + latency > now)
          break;
        host_end->send(line);
        pos = eol;
      }
      if (pos >= host_bytes.size() && host_end) host_end->close();
    };
  }

  void play(const std::function<void(Console&)>& game = run_game) {
    try {
      game(*console);
    } catch (const ProgramExit& e) {
      port->game_ended(e.code);
      exit_code = e.code;
    } catch (const HostLost& e) {
      lost = e.why;
    }
    host_end->receive(sent);
  }
};

int count_lines(const std::string& text, std::string_view start) {
  int n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, start.size(), start) == 0) ++n;
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;
    pos = eol + 1;
  }
  return n;
}

TEST(NetPlay, AWholeMatchPlaysOnBothSidesToTheSameScreens) {
  HostRun host;
  ASSERT_TRUE(host.seat->guest());
  const std::vector<Press> presses = one_match();
  host.play(presses);
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.probe().guest_keys_taken(), 32u);
  EXPECT_EQ(host.probe().guest_keys_dropped(), 0u);
  // The guest's keys played player 2: its colour and its win.
  const ScreenReader host_screen(host.last_quiet);
  EXPECT_TRUE(host_screen.reads(1, 1, "Player 2 Wins!", colour::kRed)) << host_screen.dump();

  EXPECT_EQ(host.received.rfind(hello_line(kVersion), 0), 0u);
  EXPECT_NE(host.received.find("\nend "), std::string::npos);
  EXPECT_NE(host.received.find("\nbye the game ended\n"), std::string::npos);

  GuestRun guest(host.received);
  guest.play();
  EXPECT_EQ(guest.lost, "");
  EXPECT_EQ(guest.exit_code, 0);
  // Every key read matched the host's screen; the last screens are the same cells.
  EXPECT_EQ(test::NetGuestProbe{*guest.port}.key_reads(),
            static_cast<std::size_t>(count_lines(host.received, "k ")));
  EXPECT_EQ(ScreenReader(guest.last_quiet).dump(), host_screen.dump());
  // It followed the host's run at its pace, the network's 20 ms behind, waiting for each event
  // that came late.
  const Nanos host_took = host.machine.monotonic_now();
  const Nanos guest_took = guest.machine.monotonic_now();
  std::printf("host's run %.3f s, guest's %.3f s\n",
              std::chrono::duration<double>(host_took).count(),
              std::chrono::duration<double>(guest_took).count());
  EXPECT_GE(guest_took, host_took + 20ms - kSlice);
  EXPECT_LE(guest_took, host_took + 20ms + 2 * kSlice);
}

TEST(NetPlay, AGuestWhoseWindowOpenedSlowlyStillFollowsAtTheNetworksPace) {
  // Its game starts 300 ms after the host's first events came: it catches up with them, and
  // then follows the host 20 ms behind, not 300.
  HostRun host;
  host.play(one_match());
  GuestRun guest(host.received, 20ms, 300ms);
  guest.play();
  EXPECT_EQ(guest.lost, "");
  EXPECT_EQ(guest.exit_code, 0);
  const Nanos host_took = host.machine.monotonic_now();
  EXPECT_LE(guest.machine.monotonic_now(), host_took + 20ms + 2 * kSlice);
}

TEST(NetPlay, EachSideControlsItsOwnPlayer) {
  // The guest tries player 1's picker (not its to press), then plays with player 1's fight keys
  // ("z" walks left, " " kicks), which move its own player 2; keys no keyboard of the game sends
  // are dropped.
  HostRun host;
  std::vector<Press> presses;
  for (const Press& p : one_match()) {
    if (p.who == Who::kHost && p.key == kEnter && presses.size() == 4) {
      for (int i = 0; i < 3; ++i) presses.push_back({Who::kGuest, kRight});
    }
    if (p.who == Who::kGuest && p.key == kLeft) {
      presses.push_back({Who::kGuest, Key::extended(200)});
      presses.push_back({Who::kGuest, ch('z')});
    } else if (p.who == Who::kGuest && p.key == ch('1')) {
      presses.push_back({Who::kGuest, ch(' ')});
    } else {
      presses.push_back(p);
    }
  }
  host.play(presses);
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.probe().guest_keys_dropped(), 18u);
  EXPECT_EQ(host.probe().guest_keys_taken(), 32u);
  const ScreenReader s(host.last_quiet);
  EXPECT_TRUE(s.reads(1, 1, "Player 2 Wins!", colour::kRed)) << s.dump();
  // As the guest confirms its colour, player 1 shows the colour the host picked, 3 (not 6), and
  // player 2 the guest's, 5.
  std::size_t arena = 0;
  while (arena < presses.size() && presses[arena].key != ch('3')) ++arena;
  ASSERT_LT(arena, host.at_press.size());
  ASSERT_EQ(presses[arena - 1].key, kEnter);
  const ScreenReader menu(host.at_press[arena - 1]);
  EXPECT_TRUE(menu.reads(7, 8, " 3 ", 3)) << menu.dump();
  EXPECT_TRUE(menu.reads(7, 25, " 5 ", 5)) << menu.dump();
  GuestRun guest(host.received);
  guest.play();
  EXPECT_EQ(guest.exit_code, 0) << guest.lost;
}

// The index in `presses` of the first press of `who` with `key` from `from` on.
std::size_t find_press(const std::vector<Press>& presses, Who who, Key key, std::size_t from = 0) {
  while (from < presses.size() && !(presses[from].who == who && presses[from].key == key)) ++from;
  return from;
}

TEST(NetPlay, AGuestsKeysActOnlyWhereTheScreenThatReadsThemLetsThem) {
  // Keys the guest sends in one write all arrive while one screen reads; each is the guest's to
  // press, or not, by the screen that reads it. And the guest's break key is never its to press.
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::size_t dropped;  // of the guest's keys
    // Checked on the screen as the press at `at_press(presses)` came.
    std::function<std::size_t(const std::vector<Press>&)> at_press;
    std::function<testing::AssertionResult(const ScreenReader&)> shows;
  };
  std::vector<Case> cases;
  {
    // At the title: space (the title's key), then Right x7 and Enter, which are player 1's to
    // press in its picker, not the guest's.
    std::vector<Press> p = one_match();
    p[0] = {Who::kGuest, ch(' '), {kRight, kRight, kRight, kRight, kRight, kRight, kRight, kEnter}};
    cases.push_back(
        {"a burst at the title", p, 8,
         [](const std::vector<Press>& ps) { return find_press(ps, Who::kHost, kRight); },
         [](const ScreenReader& s) {
           if (s.text(5, 1, 16) != "Player 1 Color: " || s.text(5, 18, 16) == "Player 2 Color: ")
             return testing::AssertionFailure() << "not player 1's picker";
           // The colour player 1 starts from, 0 (black: the cells read as blank).
           if (s.text(7, 8, 3) != "   ")
             return testing::AssertionFailure() << "player 1's colour moved";
           return testing::AssertionSuccess();
         }});
  }
  {
    // At "Select: ": the arena's number and Enter (either side's), then x x x, player 1's walk
    // right, which in the fight are the guest's walk right (player 2's).
    std::vector<Press> p = one_match();
    const std::size_t arena = find_press(p, Who::kHost, ch('3'));
    p.erase(p.begin() + static_cast<std::ptrdiff_t>(arena),
            p.begin() + static_cast<std::ptrdiff_t>(arena) + 2);
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(arena),
             {Who::kGuest, ch('1'), {kEnter, ch('x'), ch('x'), ch('x')}});
    for (int i = 0; i < 3; ++i)  // player 2 walks back the way it went
      p.insert(p.begin() + static_cast<std::ptrdiff_t>(arena) + 1, {Who::kGuest, kLeft});
    cases.push_back({"a burst at the arena prompt", p, 0,
                     [arena](const std::vector<Press>&) { return arena + 1; },
                     [](const ScreenReader& s) -> testing::AssertionResult {
                       if (s.row_utf8(13) == test::body_row(2, 23))
                         return testing::AssertionSuccess();
                       return testing::AssertionFailure() << "row 13: " << s.row_utf8(13);
                     }});
  }
  {
    // The break key at "Select: ": "*Break*" would end the host's run at its next key.
    std::vector<Press> p = one_match();
    const std::size_t arena = find_press(p, Who::kHost, ch('3'));
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(arena), {Who::kGuest, Key::break_key()});
    cases.push_back({"the break key at the arena prompt", p, 1,
                     [arena](const std::vector<Press>&) { return arena + 1; },
                     [](const ScreenReader& s) -> testing::AssertionResult {
                       // The prompt still waits for the number, with no "*Break*" below it.
                       if (s.text(8, 1, 8) == "Select: " && s.row_utf8(9).empty())
                         return testing::AssertionSuccess();
                       return testing::AssertionFailure() << "not the prompt as it was";
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun host;
    host.play(c.presses);
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_EQ(host.probe().guest_keys_dropped(), c.dropped);
    const std::size_t at = c.at_press(c.presses);
    ASSERT_LT(at, host.at_press.size());
    const ScreenReader then(host.at_press[at]);
    EXPECT_TRUE(c.shows(then)) << then.dump();
    // The match played on to its end, player 1 in the colour the host picked (3) and player 2
    // in the guest's (5).
    const ScreenReader last(host.last_quiet);
    EXPECT_TRUE(last.reads(1, 1, "Player 2 Wins!", colour::kRed)) << last.dump();
    const std::size_t confirmed =
        find_press(c.presses, Who::kGuest, kEnter, find_press(c.presses, Who::kGuest, kRight));
    ASSERT_LT(confirmed, host.at_press.size());
    const ScreenReader menu(host.at_press[confirmed]);
    EXPECT_TRUE(menu.reads(7, 8, " 3 ", 3)) << menu.dump();
    EXPECT_TRUE(menu.reads(7, 25, " 5 ", 5)) << menu.dump();
    GuestRun guest(host.received);
    guest.play();
    EXPECT_EQ(guest.exit_code, 0) << guest.lost;
  }
}

TEST(NetPlay, AGuestThatSendsFarMoreThanAPlayerIsHeldBackAndSentAByeWithinSixSeconds) {
  // The guest's end sends `line` `per_sleep` times at each of the host's sleeps (the host waits
  // in slices of 2 ms: a flood of megabytes a second), or once every `every` of the host's time,
  // from the start; the host steps player 1's colour all the while, 100 times over 14 s.
  struct Case {
    const char* name;
    std::string line;
    int per_sleep;
    Nanos every;
    bool cut;  // whether the guest is sent a bye for it
  };
  const Case cases[] = {
      {"alive lines at line rate", alive_line(), 700, 0ms, true},
      {"keys at line rate", key_line(kRight), 500, 0ms, true},
      {"keys far over the cap (1000 a second)", key_line(kRight), 1, 1ms, true},
      {"a held key (50 a second)", key_line(kRight), 1, 20ms, false},
      {"keepalives, 200 a second", alive_line(), 1, 5ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun host;
    host.wait_for_guest_keys = false;
    std::vector<Press> presses{{Who::kHost, ch('k')}};
    for (int i = 0; i < 100; ++i) presses.push_back({Who::kHost, kRight});
    presses.push_back({Who::kHost, kEnter});
    // Player 2's picker: the guest's, or the host's once the guest has been sent away.
    presses.push_back({Who::kGuest, kEnter});
    presses.push_back({Who::kHost, Key::break_key()});  // the arena prompt's "*Break*" ends it
    // Its "Hit any key" takes a key pressed after its pause only.
    for (int i = 0; i < 20; ++i) presses.push_back({Who::kHost, ch('q')});
    const Nanos start = host.machine.monotonic_now();
    Nanos next_line = start;
    std::optional<Nanos> bye_at;
    std::string heard;
    host.each_sleep = [&](Nanos now) {
      if (!host.guest_end) return;
      host.guest_end->receive(heard);
      if (!bye_at && heard.find("\nbye sent more than") != std::string::npos) bye_at = now;
      if (bye_at) return;
      std::string lines;
      if (c.every == 0ms) {
        for (int i = 0; i < c.per_sleep; ++i) lines += c.line;
      } else {
        for (; next_line <= now; next_line += c.every) lines += c.line;
      }
      host.guest_end->send(lines);
    };
    host.play(presses);
    EXPECT_EQ(host.exit_code, 0);
    // Every press of the host's was taken within one refresh, the flood notwithstanding (those
    // typed once the guest has gone are not counted).
    ASSERT_GE(host.host_key_waits.size(), c.cut ? 25u : 100u);
    // (Counted: the Right arrows; the title's key waits for the title to be revealed.)
    const auto rights = host.host_key_waits.begin() + 1;
    const auto rights_end = host.host_key_waits.begin() +
                            std::min<std::ptrdiff_t>(101, std::ssize(host.host_key_waits));
    EXPECT_LE(*std::max_element(rights, rights_end), 16ms);
    if (c.cut) {
      ASSERT_TRUE(bye_at.has_value())
          << heard.substr(heard.size() - std::min<std::size_t>(heard.size(), 300));
      EXPECT_GE(*bye_at - start, 5s);
      EXPECT_LE(*bye_at - start, 6s);
      EXPECT_TRUE(host.noted("sent more than 256 messages"))
          << "the host was not told why the guest went";
      // The host went through no more of the flood than the rate allows in each second.
      EXPECT_LE(host.probe().guest_keys_taken() + host.probe().guest_keys_dropped(),
                7 * Link::kGuestMessagesPerSecond);
    } else {
      EXPECT_FALSE(bye_at.has_value());
    }
    // Player 1 stands at the colour the host's own Right arrows stepped it to, one by one.
    const std::size_t last = std::min<std::size_t>(host.at_press.size(), 101) - 1;
    const ScreenReader picker(host.at_press[last]);
    EXPECT_TRUE(
        picker.reads(7, 8, " " + std::to_string(last - 1) + " ", static_cast<int>(last - 1)))
        << picker.dump();
    const ScreenReader end(host.last_quiet);
    EXPECT_EQ(end.text(9, 1, 31), "Hit any key to return to system") << end.dump();
  }
}

TEST(NetPlay, TheGuestsOwnKeysGoToTheHostAndNotToItsGame) {
  HostRun host;
  host.play(one_match());
  // The guest's player presses keys all along (a held arrow, say): the replica does not act on
  // them, it sends them.
  GuestRun guest(host.received);
  int pressed = 0;
  const auto follow = guest.machine.on_sleep;
  guest.machine.on_sleep = [&](Nanos d) {
    follow(d);
    if (pressed < 50) {
      guest.console->keys().push(kLeft);
      ++pressed;
    }
  };
  guest.play();
  EXPECT_EQ(guest.exit_code, 0) << guest.lost;
  EXPECT_EQ(count_lines(guest.sent, "key x75"), 50);
}

TEST(NetPlay, AGuestThatGoesMidFightLeavesTheHostPlayingAlone) {
  HostRun host;
  std::vector<Press> presses = one_match();
  // Five steps in the guest goes; the host's Left arrow then walks player 2 the rest of the way,
  // and its keys do the rest.
  const std::size_t fight_start = 13;
  ASSERT_EQ(presses[fight_start].key, kLeft);
  host.play(presses, fight_start + 5);
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_TRUE(host.noted("the other side closed")) << "the host was not told the guest went";
  EXPECT_EQ(host.probe().guest_keys_taken(), 11u);  // 6 for the picker, 5 steps
  const ScreenReader s(host.last_quiet);
  EXPECT_TRUE(s.reads(1, 1, "Player 2 Wins!", colour::kRed)) << s.dump();
}

TEST(NetPlay, AGuestComingAfterTheFirstHasGoneIsToldAtOnceThatTheRunHasBegun) {
  // The first guest goes during the title, whose player then presses nothing: the title waits
  // for a key. A second guest connects meanwhile and the host's wait answers it.
  HostRun host;
  bool key_wait = false;
  host.port->wait_network = [&](Nanos deadline, const KeyQueue* keys) {
    key_wait = keys != nullptr;  // the window's wait, which a key would end
    host.machine.sleep_until(deadline);
  };
  std::unique_ptr<Transport> late;
  Nanos came{0};
  std::string told;
  host.machine.on_sleep = [&](Nanos) {
    const Nanos now = host.machine.monotonic_now();
    if (host.guest_end) {
      host.guest_end.reset();
      return;
    }
    if (!late) {
      if (!key_wait) return;
      auto [h, g] = loopback_pair();
      host.listener.waiting = std::move(h);
      late = std::move(g);
      late->send(hello_line(kVersion));
      came = now;
      return;
    }
    late->receive(told);
    // Then the host's player closes the window.
    if (told.find("bye ") != std::string::npos || now - came >= 20s) throw ProgramExit{0, true};
  };
  try {
    run_game(*host.console);
  } catch (const ProgramExit&) {
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << "the host waited for a key without looking at the network";
  }
  ASSERT_TRUE(late) << "the host never waited for a key";
  EXPECT_EQ(told, hello_line(kVersion) + bye_line("the run has begun; it takes no new guest"));
  EXPECT_LT(host.machine.monotonic_now() - came, 1s);
  const ScreenReader s(host.last_quiet);
  EXPECT_TRUE(s.reads(10, 15, "KAZUM 2.0!", colour::kLightGreen)) << s.dump();
  EXPECT_TRUE(host.noted("the run has begun"));
}

TEST(NetPlay, AReplicaOutOfStepSaysSoToTheHost) {
  HostRun host;
  host.play(one_match());
  GuestRun guest(host.received);
  // The guest's game with one rule changed: a kick takes 5 health.
  const auto changed = [](Console& c) {
    GameState state;
    Game g{c, state};
    for (Step step = Step::start;;) {
      const Step next = run_step(step, g);
      if (step == Step::p2_kick && state.p1_health > 0) state.p1_health = state.p1_health + 5;
      step = next;
    }
  };
  try {
    guest.play(changed);
    FAIL() << "the replica did not notice";
  } catch (const replay::Divergence& d) {
    guest.port->out_of_step(d.what());
    guest.host_end->receive(guest.sent);
    EXPECT_NE(guest.sent.find("\nbye the guest's game went out of step with the host's: event "),
              std::string::npos)
        << guest.sent;
  }
}

TEST(NetPlay, AReplicaWhoseHostGoesStopsSayingWhy) {
  HostRun host;
  host.play(one_match());
  // The host's stream cut in the middle of the fight, and the connection ended.
  std::string cut = host.received.substr(0, host.received.size() / 2);
  cut = cut.substr(0, cut.rfind('\n') + 1);
  GuestRun guest(cut);
  guest.play();
  EXPECT_EQ(guest.exit_code, -1);
  EXPECT_EQ(guest.lost, "the other side closed the connection");
}

// A host's end that offers the guest all of `bytes` at once and gives them as the guest reads,
// 4 KB at most a time (a TCP connection's receive gives some KB): `given` is how far the guest
// read.
struct Flood : Transport {
  std::string bytes;
  std::size_t given = 0;
  std::string sent;  // what the guest sent
  std::string none;
  State state() const override { return State::kOpen; }
  bool send(std::string_view b) override {
    sent += b;
    return true;
  }
  bool receive(std::string& out) override {
    const std::size_t n = std::min<std::size_t>(bytes.size() - given, 4 << 10);
    out.append(bytes, given, n);
    given += n;
    return true;
  }
  bool poll(Nanos) override { return given < bytes.size(); }
  void close() override {}
  const std::string& error() const override { return none; }
  std::string peer() const override { return "a flood"; }
};

TEST(NetPlay, AFloodingHostIsReadNoFasterThanTheGuestsGamePlays) {
  // A recorded run of the corpus up to the story's last poll, then 300 000 time readings (7 MB)
  // behind it, all offered at once: the guest plays the run to the same screens, holding no more
  // than a bounded number of events at any time and reading the flood only as far as that
  // bound; it then polls, finds a time reading, and is out of step there, the event named by its
  // place in the whole run.
  const std::string text = test::read_file(test::corpus_dir() / "matches.kzr");
  ASSERT_FALSE(text.empty()) << "the corpus is missing";
  // The file's last lines: the story's last poll, its Escape and the end.
  std::string match = text.substr(text.find('\n') + 1);
  for (int i = 0; i < 3; ++i) match.resize(match.rfind('\n', match.size() - 2) + 1);
  ASSERT_EQ(text.substr(match.size() + text.find('\n') + 1, 2), "k ");
  const std::string last = match.substr(match.rfind('\n', match.size() - 2) + 1);
  const std::string micros = last.substr(2, last.find(' ', 2) - 2);
  auto flood = std::make_unique<Flood>();
  Flood& source = *flood;
  source.bytes = hello_line(kVersion) + match;
  for (int i = 0; i < 300'000; ++i) source.bytes += "t " + micros + " 00:00:00.00 1\n";

  HeadlessPort machine;
  Link link(std::move(flood), Side::kGuest, kVersion, machine.monotonic_now());
  link.pump(machine.monotonic_now());
  ASSERT_TRUE(link.open()) << link.why();
  NetGuestPort port(machine, link);
  Console console(port);
  port.attach(console.keys());
  const test::NetGuestProbe held{port};
  std::size_t most_held = 0;
  machine.on_sleep = [&](Nanos) { most_held = std::max(most_held, held.events_held()); };
  const int match_events = count_lines(match, "k ") + count_lines(match, "t ");
  try {
    run_game(console);
    FAIL() << "the game ended";
  } catch (const replay::Divergence& d) {
    EXPECT_EQ(std::string(d.what()).rfind("event " + std::to_string(match_events + 1) + " (line " +
                                              std::to_string(match_events + 1) +
                                              "): recorded a time-of-day reading",
                                          0),
              0u)
        << d.what();
  }
  EXPECT_EQ(held.key_reads(), static_cast<std::size_t>(count_lines(match, "k ")));
  most_held = std::max(most_held, held.events_held());
  // The bound, and the events read but not let go of yet.
  EXPECT_LE(most_held, NetGuestPort::kMostWaiting + 256);
  // Of the flood, the bound's worth and a receive.
  EXPECT_LT(source.given, match.size() + NetGuestPort::kMostWaiting * 26 + (8 << 10))
      << "of " << source.bytes.size() << " bytes";
  std::printf(
      "the guest held %zu events at most and read %zu KB of the match's %zu and the "
      "flood's %zu\n",
      most_held, source.given >> 10, match.size() >> 10,
      (source.bytes.size() - match.size()) >> 10);
}

}  // namespace
}  // namespace kazum::net
