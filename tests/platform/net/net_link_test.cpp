// A link of online play over the in-process loopback, on a clock the test moves: an idle link
// stays up on keepalives, a silent one ends after 30 s and not before, a connection that never
// says hello ends after 10 s (a host's, for its guest, after 5 s), and what arrived before an end
// is still read. The host's seat greets a few connections at once, seats the first to say hello
// and refuses the rest saying why.
#include "platform/net/net_link.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace kazum::net {
namespace {

using namespace std::chrono_literals;

struct Pair {
  std::unique_ptr<Link> host;
  std::unique_ptr<Link> guest;
  explicit Pair(Nanos now, std::string_view guest_version = "2.0") {
    auto [a, b] = loopback_pair();
    host = std::make_unique<Link>(std::move(a), Side::kHost, "2.0", now);
    guest = std::make_unique<Link>(std::move(b), Side::kGuest, guest_version, now);
  }
  void pump(Nanos now) {
    host->pump(now);
    guest->pump(now);
  }
};

TEST(NetLink, AnIdleLinkStaysUpOnKeepalivesForAnHour) {
  Pair p(0s);
  p.pump(0s);
  ASSERT_TRUE(p.host->open());
  ASSERT_TRUE(p.guest->open());
  for (Nanos t = 0s; t <= 3600s; t += 500ms) p.pump(t);
  EXPECT_TRUE(p.host->open()) << p.host->why();
  EXPECT_TRUE(p.guest->open()) << p.guest->why();
  EXPECT_FALSE(p.host->next());  // keepalives are not messages for the game
}

TEST(NetLink, ASilentSideIsGivenUpAfterThirtySecondsAndNotBefore) {
  Pair p(0s);
  p.pump(0s);
  ASSERT_TRUE(p.host->open());
  // The guest's loop stands still (a window being dragged): the host hears nothing.
  p.host->pump(29'999ms);
  EXPECT_TRUE(p.host->open());
  p.host->pump(30s);
  EXPECT_TRUE(p.host->closed());
  EXPECT_EQ(p.host->why(), "nothing heard from the other side for 30 s: the connection is lost");
  // The guest, back, hears why.
  p.guest->pump(30s);
  EXPECT_EQ(p.guest->why(), "the other side ended the connection: nothing heard for 30 s");
}

TEST(NetLink, AConnectionThatSaysNoHelloEndsAfterTenSeconds) {
  auto [a, b] = loopback_pair();
  Link host(std::move(a), Side::kHost, "2.0", 0s);
  for (Nanos t = 0s; t < 10s; t += 1s) {
    b->send(" ");  // bytes, but never a line
    host.pump(t);
    ASSERT_FALSE(host.closed()) << host.why();
  }
  host.pump(10s);
  EXPECT_EQ(host.why(), "the other side said no hello within 10 s");
  std::string told;
  b->receive(told);
  EXPECT_EQ(told, hello_line("2.0") + bye_line("no hello"));
}

TEST(NetLink, AHostThatAcceptsAndSaysNothingIsGivenUpByItsGuestAfterFiveSeconds) {
  auto [a, b] = loopback_pair();
  Link guest(std::move(b), Side::kGuest, "2.0", 0s);
  guest.pump(4'999ms);
  ASSERT_FALSE(guest.closed()) << guest.why();
  EXPECT_FALSE(guest.connecting());
  guest.pump(5s);
  EXPECT_TRUE(guest.closed());
  EXPECT_EQ(guest.why(), "no hello from " + guest.peer() + " within 5 s: it is not a kazum host");
}

TEST(NetLink, TellsWhenTheOtherSideWasLastHeard) {
  Pair p(0s);
  p.pump(0s);
  p.host->pump(1500ms);  // the guest's keepalive is not due before 2 s
  EXPECT_EQ(p.host->last_heard(), 0s);
  p.guest->pump(2s);
  p.host->pump(2100ms);
  EXPECT_EQ(p.host->last_heard(), 2100ms);
}

TEST(NetLink, WhatArrivedBeforeTheEndIsStillRead) {
  Pair p(0s);
  replay::Event e;
  e.micros = 7;
  p.host->send(event_message(e), 0s);
  e.kind = replay::Event::Kind::kEnd;
  e.micros = 9;
  p.host->send(event_message(e), 0s);
  p.host->close("the game ended");
  p.guest->pump(1ms);
  EXPECT_TRUE(p.guest->closed());
  EXPECT_EQ(p.guest->why(), "the other side ended the connection: the game ended");
  const auto first = p.guest->next();
  const auto second = p.guest->next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->event.micros, 7);
  EXPECT_EQ(second->event.kind, replay::Event::Kind::kEnd);
  EXPECT_FALSE(p.guest->send(key_line(Key::character(13)), 1ms));
}

// Hands the seat the connections the test makes, in order.
struct QueueListener : Listener {
  std::deque<std::unique_ptr<Transport>> waiting;
  std::unique_ptr<Transport> accept() override {
    if (waiting.empty()) return nullptr;
    std::unique_ptr<Transport> t = std::move(waiting.front());
    waiting.pop_front();
    return t;
  }
  bool poll(Nanos) override { return !waiting.empty(); }
  std::uint16_t port() const override { return 0; }
};

// The far end of a connection to the seat, and all it was told.
struct Caller {
  std::unique_ptr<Transport> end;
  std::string told;
  bool refused(std::string_view reason) {
    end->receive(told);
    return told.find(bye_line(reason)) != std::string::npos;
  }
};

Caller call(QueueListener& listener) {
  auto [host_end, far_end] = loopback_pair();
  listener.waiting.push_back(std::move(host_end));
  return {std::move(far_end), {}};
}

TEST(NetGuestSeat, SilentConnectionsWaitBesideTheGuestAndTheFirstHelloTakesTheSeat) {
  QueueListener listener;
  GuestSeat seat(listener, "2.0");
  // Three that say nothing came first.
  std::vector<Caller> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(call(listener));
  seat.pump(0s);
  Caller guest = call(listener);
  seat.pump(1s);
  EXPECT_EQ(seat.guest(), nullptr);
  guest.end->send(hello_line("2.0"));
  seat.pump(1100ms);
  ASSERT_NE(seat.guest(), nullptr) << "the guest was kept out by the silent connections";
  for (Caller& c : silent) EXPECT_TRUE(c.refused("the host already has a guest")) << c.told;
  guest.end->receive(guest.told);
  EXPECT_EQ(guest.told, hello_line("2.0"));
  // Later ones are refused while the guest plays, and once it has gone.
  Caller late = call(listener);
  seat.pump(2s);
  EXPECT_TRUE(late.refused("the host already has a guest")) << late.told;
  guest.end->close();
  seat.pump(3s);
  EXPECT_TRUE(seat.guest_gone());
  Caller later = call(listener);
  seat.pump(4s);
  EXPECT_TRUE(later.refused("the run has begun; it takes no new guest")) << later.told;
}

TEST(NetGuestSeat, BeyondEightBeingGreetedOneIsRefusedAtOnceAndSilentOnesEndAfterTenSeconds) {
  QueueListener listener;
  GuestSeat seat(listener, "2.0");
  std::vector<Caller> silent;
  for (std::size_t i = 0; i < GuestSeat::kMostGreeted; ++i) silent.push_back(call(listener));
  seat.pump(0s);
  Caller one_more = call(listener);
  seat.pump(1s);
  EXPECT_TRUE(one_more.refused("too many connections are joining at once; try again"))
      << one_more.told;
  // Each silent one is refused when its 10 s are up, not before, and frees its place.
  seat.pump(9'999ms);
  for (Caller& c : silent) EXPECT_FALSE(c.refused("no hello")) << c.told;
  seat.pump(10s);
  for (Caller& c : silent) EXPECT_TRUE(c.refused("no hello")) << c.told;
  Caller guest = call(listener);
  guest.end->send(hello_line("2.0"));
  seat.pump(10'001ms);
  EXPECT_NE(seat.guest(), nullptr);
}

TEST(NetParseEndpoint, HostsAndPortsAsPlayersTypeThem) {
  const struct {
    const char* text;
    std::optional<Endpoint> endpoint;
    const char* error;
  } cases[] = {
      {"127.0.0.1", Endpoint{"127.0.0.1", kDefaultPort}, ""},
      {"127.0.0.1:5000", Endpoint{"127.0.0.1", 5000}, ""},
      {"game.example.org:65535", Endpoint{"game.example.org", 65535}, ""},
      {"[::1]:6000", Endpoint{"::1", 6000}, ""},
      {"[::1]", Endpoint{"::1", kDefaultPort}, ""},
      {"fe80::1%eth0", Endpoint{"fe80::1%eth0", kDefaultPort}, ""},
      {"", std::nullopt, "no host to connect to"},
      {":5000", std::nullopt, "no host to connect to"},
      {"host:", std::nullopt, "no port after \":\""},
      {"host:0", std::nullopt, "the port is a number from 1 to 65535"},
      {"host:65536", std::nullopt, "the port is a number from 1 to 65535"},
      {"host:+80", std::nullopt, "the port is a number from 1 to 65535"},
      {"host:80x", std::nullopt, "the port is a number from 1 to 65535"},
      {"[::1", std::nullopt, "an IPv6 address is written in brackets: [::1]:PORT"},
      {"[::1]x", std::nullopt, "after \"]\" comes \":PORT\" or nothing"},
      {"ho st", std::nullopt,
       "a host name or address holds only letters, digits, '.', '-', ':' and '_'"},
      {"host\n:80", std::nullopt,
       "a host name or address holds only letters, digits, '.', '-', ':' and '_'"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(parse_endpoint(c.text, error), c.endpoint) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The --join a host prints is one that parse_endpoint reads back as the same endpoint, an IPv6
// address in brackets: a guest can paste it as it is.
TEST(NetParseEndpoint, TheJoinAHostPrintsReadsBackAsItsAddress) {
  struct Case {
    std::string address;
    std::string written;
  };
  const Case cases[] = {
      {"10.20.0.1", "10.20.0.1:5000"},
      {"2001:db8::2", "[2001:db8::2]:5000"},
      {"fd00:1:2:3:4:5:6:7", "[fd00:1:2:3:4:5:6:7]:5000"},
      {"::ffff:198.51.100.7", "[::ffff:198.51.100.7]:5000"},
      {"host.example.org", "host.example.org:5000"},
  };
  std::vector<std::string> addresses;
  for (const Case& c : cases) {
    const Endpoint e{c.address, 5000};
    EXPECT_EQ(endpoint_text(e), c.written);
    std::string error;
    EXPECT_EQ(parse_endpoint(endpoint_text(e), error), e) << c.written << ": " << error;
    addresses.push_back(c.address);
  }
  const std::vector<std::string> hints = join_hints(addresses, 5000);
  ASSERT_EQ(hints.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(hints[i], "on this network the guest joins with --join=" + cases[i].written);
  EXPECT_NE(hints.back().find("forward"), std::string::npos) << hints.back();
  EXPECT_NE(hints.back().find("TCP port 5000"), std::string::npos) << hints.back();
  EXPECT_NE(hints.back().find("browser"), std::string::npos) << hints.back();
  EXPECT_EQ(join_hints({}, 21437).front(),
            "this machine has no network address: only a guest on it joins, with "
            "--join=127.0.0.1:21437");
}

}  // namespace
}  // namespace kazum::net
