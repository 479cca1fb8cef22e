// Online play on the headless console, over the in-process loopback, on one thread: the host's
// game runs a whole match with the guest's keys arriving as the guest presses them, then the
// guest's replica follows the host's stream as it trickles in, to the same screens (every
// digest compared) and the same end. A guest that goes mid-fight leaves the host playing on
// alone; a replica that goes out of step says so to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/common/net_link.h"
#include "platform/common/net_play.h"
#include "platform/headless/headless_port.h"
#include "support/keys.h"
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

// Gives the one transport it holds to the seat, once.
struct OneListener : Listener {
  std::unique_ptr<Transport> waiting;
  std::unique_ptr<Transport> accept() override { return std::move(waiting); }
  bool poll(Nanos) override { return waiting != nullptr; }
  std::uint16_t port() const override { return 0; }
};

enum class Who { kHost, kGuest };
struct Press {
  Who who;
  Key key;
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
    machine.on_sleep = [&](Nanos) {
      const Nanos now = machine.monotonic_now();
      ASSERT_LT(now, 30min) << "the game waits for a key the script does not have";
      const bool taken = console->keys().empty() &&
                         port->guest_keys_taken() + port->guest_keys_dropped() == guest_sent;
      if (!taken) {
        ready_at = now + 40ms;
        return;
      }
      if (now < ready_at || next >= presses.size()) return;
      if (next == stop_after && guest_end) {
        // The guest crashed: the host's keyboard types the rest, for both players.
        guest_end.reset();
        for (; next < presses.size(); ++next) machine.script(presses[next].key);
        return;
      }
      at_press.emplace_back();
      console->copy_frame(at_press.back());
      const Press& p = presses[next++];
      if (p.who == Who::kHost) {
        console->keys().push(p.key);
      } else {
        guest_end->send(key_line(p.key));
        ++guest_sent;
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
  ASSERT_TRUE(host.port->guest_here());
  const std::vector<Press> presses = one_match();
  host.play(presses);
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.port->guest_keys_taken(), 32u);
  EXPECT_EQ(host.port->guest_keys_dropped(), 0u);
  // The guest's keys played player 2: its colour and its win.
  const ScreenReader host_screen(host.last_quiet);
  EXPECT_TRUE(host_screen.reads(1, 1, "Player 2 Wins!", 40)) << host_screen.dump();

  EXPECT_EQ(host.received.rfind(hello_line(kVersion), 0), 0u);
  EXPECT_NE(host.received.find("\nend "), std::string::npos);
  EXPECT_NE(host.received.find("\nbye the game ended\n"), std::string::npos);

  GuestRun guest(host.received);
  guest.play();
  EXPECT_EQ(guest.lost, "");
  EXPECT_EQ(guest.exit_code, 0);
  // Every key read matched the host's screen; the last screens are the same cells.
  EXPECT_EQ(guest.port->replay().key_reads(),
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
  EXPECT_EQ(host.port->guest_keys_dropped(), 18u);
  EXPECT_EQ(host.port->guest_keys_taken(), 32u);
  const ScreenReader s(host.last_quiet);
  EXPECT_TRUE(s.reads(1, 1, "Player 2 Wins!", 40)) << s.dump();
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
  EXPECT_EQ(guest.port->keys_sent(), 50u);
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
  bool told = false;
  for (const std::string& n : host.notes) told |= n.find("the other side closed") != n.npos;
  EXPECT_TRUE(told) << "the host was not told the guest went";
  EXPECT_EQ(host.port->guest_keys_taken(), 11u);  // 6 for the picker, 5 steps
  const ScreenReader s(host.last_quiet);
  EXPECT_TRUE(s.reads(1, 1, "Player 2 Wins!", 40)) << s.dump();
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
  EXPECT_TRUE(s.reads(10, 15, "KAZUM 2.0!", 10)) << s.dump();
  bool noted = false;
  for (const std::string& n : host.notes) noted |= n.find("the run has begun") != n.npos;
  EXPECT_TRUE(noted);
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
  std::ifstream file(std::string(KAZUM_REPLAYS_DIR) + "/matches.kzr", std::ios::binary);
  ASSERT_TRUE(file) << "the corpus is missing";
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
  std::size_t most_held = 0;
  machine.on_sleep = [&](Nanos) { most_held = std::max(most_held, port.events_held()); };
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
  EXPECT_EQ(port.replay().key_reads(), static_cast<std::size_t>(count_lines(match, "k ")));
  most_held = std::max(most_held, port.events_held());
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
