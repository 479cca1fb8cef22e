// Online play over TCP on 127.0.0.1 only: a host's seat and a guest's link exchange the
// protocol; a side that goes is seen at once; bytes that are not the protocol, a second guest
// and another version are refused with a reason; connections that say nothing keep no guest out;
// a host that is not there is reported. Every wait is bounded in count and in time.
#include "platform/sdl/tcp_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/net_link.h"

namespace kazum::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kVersion[] = "2.0";

Nanos now() { return Clock::now().time_since_epoch(); }

// Polls the transports (at most 1 ms each) and runs `step` until `done` holds, for at most
// `limit` and twice as many rounds as it has milliseconds (a round that waits its polls out
// takes a millisecond or more, so it is the time that ends a wait, even on a loaded machine).
// Returns how long it took, or nothing when it never held.
std::optional<Nanos> until(const std::function<bool()>& done, const std::function<void()>& step,
                           const std::vector<std::function<void()>>& polls, Nanos limit = 3s) {
  const auto start = Clock::now();
  const auto rounds = 2 * std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  for (std::int64_t round = 0; round < rounds && Clock::now() - start < limit; ++round) {
    step();
    if (done()) return Clock::now() - start;
    for (const auto& p : polls) p();
  }
  return std::nullopt;
}

struct Host {
  std::unique_ptr<Listener> listener;
  std::unique_ptr<GuestSeat> seat;
  std::vector<std::string> notes;
  Host() {
    std::string error;
    listener = listen_tcp("127.0.0.1", 0, error);
    EXPECT_TRUE(listener) << error;
    if (listener) seat = std::make_unique<GuestSeat>(*listener, kVersion);
  }
  std::uint16_t port() const { return listener->port(); }
  void pump() {
    seat->pump(now());
    for (std::string& n : seat->take_notes()) notes.push_back(std::move(n));
  }
  void poll() {
    listener->poll(1ms);
    if (seat->link() != nullptr) seat->link()->poll(0ms);
  }
  bool noted(std::string_view part) const {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(part) != n.npos; });
  }
};

std::unique_ptr<Transport> dial(std::uint16_t port) {
  std::string error;
  std::unique_ptr<Transport> t = connect_tcp({"127.0.0.1", port}, error);
  EXPECT_TRUE(t) << error;
  return t;
}

std::unique_ptr<Link> join(std::uint16_t port, std::string_view version = kVersion) {
  return std::make_unique<Link>(dial(port), Side::kGuest, version, now());
}

// A raw connection's whole stream as the host's messages, until it ends.
struct Raw {
  std::unique_ptr<Transport> t;
  std::string bytes;
  bool ended = false;
  void pump() {
    if (!ended) ended = !t->receive(bytes);
  }
  void poll() { t->poll(1ms); }
};

// Whether `guest` was seated at `host` and its link opened, within the bounds of until().
bool seated(Host& host, Link& guest) {
  return until([&] { return host.seat->guest() != nullptr && guest.open(); },
               [&] {
                 host.pump();
                 guest.pump(now());
               },
               {[&] { host.poll(); }, [&] { guest.poll(1ms); }})
      .has_value();
}

// The seated guest's next message at the host, once it has come.
std::optional<Message> next_from_guest(Host& host) {
  std::optional<Message> message;
  until([&] { return message.has_value(); },
        [&] {
          host.pump();
          message = host.seat->guest()->next();
        },
        {[&] { host.poll(); }});
  return message;
}

TEST(TcpTransport, AGuestJoinsAndBothSidesExchangeTheProtocol) {
  Host host;
  ASSERT_TRUE(host.seat);
  EXPECT_NE(host.port(), 0);
  std::unique_ptr<Link> guest = join(host.port());
  ASSERT_TRUE(seated(host, *guest)) << guest->why();
  EXPECT_TRUE(host.noted("joined"));

  // The host's events one way, the guest's keys the other, 200 of each, in order.
  replay::Event e;
  e.read = KeyRead::kPoll;
  std::vector<std::string> sent_events, sent_keys, got_events, got_keys;
  for (int i = 0; i < 200; ++i) {
    e.micros = i;
    e.digest = 0x1000u + static_cast<unsigned>(i);
    sent_events.push_back(event_message(e));
    ASSERT_TRUE(host.seat->guest()->send(sent_events.back(), now()));
    sent_keys.push_back(key_line(Key::character(static_cast<std::uint8_t>('a' + i % 26))));
    ASSERT_TRUE(guest->send(sent_keys.back(), now()));
  }
  const auto exchanged = until([&] { return got_events.size() == 200 && got_keys.size() == 200; },
                               [&] {
                                 host.pump();
                                 guest->pump(now());
                                 while (auto m = guest->next())
                                   got_events.push_back(event_message(m->event));
                                 while (auto m = host.seat->guest()->next())
                                   got_keys.push_back(key_line(m->key));
                               },
                               {[&] { host.poll(); }, [&] { guest->poll(1ms); }});
  ASSERT_TRUE(exchanged);
  EXPECT_EQ(got_events, sent_events);
  EXPECT_EQ(got_keys, sent_keys);
}

TEST(TcpTransport, ASideThatGoesIsSeenWithinTwoSeconds) {
  // Leaving with a bye, and going without one (a crash: the system closes its socket).
  for (const bool with_bye : {true, false}) {
    SCOPED_TRACE(with_bye ? "with a bye" : "without one");
    Host host;
    ASSERT_TRUE(host.seat);
    std::unique_ptr<Link> guest;
    Raw raw;
    if (with_bye) {
      guest = join(host.port());
    } else {
      raw.t = dial(host.port());
      raw.t->send(hello_line(kVersion));
    }
    ASSERT_TRUE(until([&] { return host.seat->guest() != nullptr; },
                      [&] {
                        host.pump();
                        if (guest) guest->pump(now());
                      },
                      {[&] { host.poll(); }}));
    if (with_bye) {
      guest->close("the player closed the window");
    } else {
      raw.t.reset();  // no bye: the socket just closes
    }
    const auto seen = until([&] { return host.seat->guest_gone(); }, [&] { host.pump(); },
                            {[&] { host.poll(); }});
    ASSERT_TRUE(seen);
    EXPECT_LT(*seen, 2s);
    EXPECT_EQ(host.seat->link()->why(), with_bye ? "the other side ended the connection: the "
                                                   "player closed the window"
                                                 : "the other side dropped the connection");
    EXPECT_TRUE(host.noted("the guest 127.0.0.1:"));
  }
  {
    // The host goes: the guest hears it.
    Host host;
    std::unique_ptr<Link> guest = join(host.port());
    ASSERT_TRUE(seated(host, *guest));
    host.seat.reset();
    host.listener.reset();
    const auto seen = until([&] { return guest->closed(); }, [&] { guest->pump(now()); },
                            {[&] { guest->poll(1ms); }});
    ASSERT_TRUE(seen);
    EXPECT_LT(*seen, 2s);
    EXPECT_EQ(guest->why(), "the other side ended the connection: this side stopped");
  }
}

TEST(TcpTransport, BytesThatAreNotTheProtocolAreRefusedAndTheHostWaitsOn) {
  Host host;
  ASSERT_TRUE(host.seat);
  const std::string garbage[] = {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", std::string("\0\1\2\3", 4),
                                 "hello kazum-net 1 kazum 2.0\nkey c13 zz\n",
                                 std::string(1000, 'A')};
  for (const std::string& g : garbage) {
    Raw raw;
    raw.t = dial(host.port());
    raw.t->send(g);
    const auto refused = until([&] { return raw.ended; },
                               [&] {
                                 host.pump();
                                 raw.pump();
                               },
                               {[&] { host.poll(); }, [&] { raw.poll(); }});
    ASSERT_TRUE(refused) << g;
    EXPECT_LT(*refused, 2s);
    // It was told why, in the protocol.
    EXPECT_NE(raw.bytes.find("bye not this game's protocol: message "), std::string::npos)
        << raw.bytes;
    EXPECT_EQ(host.seat->guest(), nullptr);
  }
  EXPECT_TRUE(host.noted("refused 127.0.0.1:"));
  // Still waiting: a real guest joins after all that.
  std::unique_ptr<Link> guest = join(host.port());
  ASSERT_TRUE(seated(host, *guest)) << guest->why();
}

TEST(TcpTransport, ASecondGuestIsRefusedWhileOneIsThere) {
  Host host;
  ASSERT_TRUE(host.seat);
  std::unique_ptr<Link> first = join(host.port());
  ASSERT_TRUE(seated(host, *first));
  std::unique_ptr<Link> second = join(host.port());
  const auto refused = until([&] { return second->closed(); },
                             [&] {
                               host.pump();
                               first->pump(now());
                               second->pump(now());
                             },
                             {[&] { host.poll(); }, [&] { second->poll(1ms); }});
  ASSERT_TRUE(refused);
  EXPECT_LT(*refused, 2s);
  EXPECT_EQ(second->why(), "the other side ended the connection: the host already has a guest");
  EXPECT_TRUE(host.noted("the host already has a guest"));
  // The first plays on.
  ASSERT_TRUE(first->send(key_line(Key::character(13)), now()));
  const std::optional<Message> key = next_from_guest(host);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, Key::character(13));
}

TEST(TcpTransport, SilentConnectionsThatComeAgainWhenRefusedDoNotKeepAGuestOut) {
  // Ten times in ten: three connections that say nothing, and connect again as soon as they are
  // refused, came first; a guest connecting among them joins within 1 s and plays on.
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Host host;
    ASSERT_TRUE(host.seat);
    std::vector<Raw> silent(3);
    for (Raw& r : silent) r.t = dial(host.port());
    int again = 0;
    const auto come_and_go = [&] {
      for (Raw& r : silent) {
        r.pump();
        if (r.ended && again < 1000) {
          r = Raw{dial(host.port()), {}, false};
          ++again;
        }
      }
    };
    // The host has heard of each (taken in, or refused).
    const auto heard = [&] {
      return std::count_if(host.notes.begin(), host.notes.end(), [](const std::string& n) {
        return n.rfind("a connection from", 0) == 0 || n.rfind("refused", 0) == 0;
      });
    };
    ASSERT_TRUE(until([&] { return heard() >= 3; },
                      [&] {
                        host.pump();
                        come_and_go();
                      },
                      {[&] { host.poll(); }}));
    std::unique_ptr<Link> guest = join(host.port());
    const auto joined =
        until([&] { return guest->closed() || (host.seat->guest() && guest->open()); },
              [&] {
                host.pump();
                guest->pump(now());
                come_and_go();
              },
              {[&] { host.poll(); }, [&] { guest->poll(1ms); }});
    ASSERT_TRUE(joined);
    ASSERT_TRUE(guest->open()) << guest->why();
    EXPECT_LT(*joined, 1s);
    // The silent ones are refused now, come again and are refused again; the guest's key arrives.
    ASSERT_TRUE(guest->send(key_line(Key::character('x')), now()));
    std::optional<Message> key;
    ASSERT_TRUE(until([&] { return key.has_value() && again >= 3; },
                      [&] {
                        host.pump();
                        guest->pump(now());
                        come_and_go();
                        if (!key && host.seat->guest()) key = host.seat->guest()->next();
                      },
                      {[&] { host.poll(); }, [&] { guest->poll(1ms); }}));
    EXPECT_EQ(key->key, Key::character('x'));
    EXPECT_TRUE(guest->open()) << guest->why();
    EXPECT_TRUE(host.noted("the host already has a guest"));
  }
}

TEST(TcpTransport, AFloodOfConnectionsIsRefusedAndTheGuestPlaysOn) {
  Host host;
  ASSERT_TRUE(host.seat);
  std::unique_ptr<Link> guest = join(host.port());
  ASSERT_TRUE(seated(host, *guest));
  // More than the system keeps waiting (64): some come again a second later, or later still on
  // a loaded machine whose host was slow to take the first ones in.
  std::vector<Raw> flood(100);
  for (Raw& r : flood) {
    r.t = dial(host.port());
    r.t->send("hello kazum-net 1 kazum 2.0\n");
  }
  const auto all_refused = until(
      [&] { return std::all_of(flood.begin(), flood.end(), [](const Raw& r) { return r.ended; }); },
      [&] {
        host.pump();
        guest->pump(now());
        for (Raw& r : flood) r.pump();
      },
      {[&] { host.poll(); }}, 30s);
  ASSERT_TRUE(all_refused);
  for (const Raw& r : flood) {
    EXPECT_NE(r.bytes.find("bye the host already has a guest\n"), std::string::npos) << r.bytes;
  }
  ASSERT_TRUE(guest->send(key_line(Key::character(' ')), now()));
  const std::optional<Message> key = next_from_guest(host);
  ASSERT_TRUE(key);
  EXPECT_TRUE(guest->open());
}

TEST(TcpTransport, AnotherVersionIsRefusedOnBothSidesNamingBoth) {
  Host host;
  ASSERT_TRUE(host.seat);
  std::unique_ptr<Link> guest = join(host.port(), "2.1");
  ASSERT_TRUE(until([&] { return guest->closed() && host.noted("refused"); },
                    [&] {
                      host.pump();
                      guest->pump(now());
                    },
                    {[&] { host.poll(); }, [&] { guest->poll(1ms); }}));
  EXPECT_EQ(guest->why(),
            "the other side plays kazum 2.0 (protocol 1) and this one kazum 2.1 (protocol 1): "
            "both need the same version");
  EXPECT_TRUE(
      host.noted("the other side plays kazum 2.1 (protocol 1) and this one kazum 2.0 "
                 "(protocol 1): both need the same version"));
}

TEST(TcpTransport, AHostThatIsNotThereIsReported) {
  std::uint16_t port = 0;
  {
    std::string error;
    auto l = listen_tcp("127.0.0.1", 0, error);
    ASSERT_TRUE(l) << error;
    port = l->port();
  }  // nobody listens there now
  std::unique_ptr<Link> guest = join(port);
  const auto failed = until([&] { return guest->closed(); }, [&] { guest->pump(now()); },
                            {[&] { guest->poll(1ms); }});
  ASSERT_TRUE(failed);
  EXPECT_LT(*failed, 2s);
  EXPECT_EQ(guest->why(),
            "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST(TcpTransport, APortInUseIsRefusedWithTheReason) {
  std::string error;
  auto first = listen_tcp("127.0.0.1", 0, error);
  ASSERT_TRUE(first) << error;
  auto second = listen_tcp("127.0.0.1", first->port(), error);
  EXPECT_FALSE(second);
  EXPECT_EQ(error,
            "cannot listen on port " + std::to_string(first->port()) + ": Address already in use");
  EXPECT_FALSE(listen_tcp("10.1.2.300", 0, error));
  EXPECT_EQ(error, "cannot listen on port 0: \"10.1.2.300\" is not an address of this machine");
}

// A host on every address takes guests over IPv4 and IPv6 alike, and at each address it tells
// its guest (none of them loopback).
TEST(TcpTransport, AHostOnEveryAddressIsReachedAtEachOneItTells) {
  std::string error;
  auto listener = listen_tcp("", 0, error);
  ASSERT_TRUE(listener) << error;
  std::vector<std::string> addresses = local_addresses();
  for (const std::string& a : addresses) {
    EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    EXPECT_NE(a, "::1");
    EXPECT_NE(a.rfind("fe80:", 0), 0u) << a;
  }
  addresses.insert(addresses.begin(), {"127.0.0.1", "::1"});
  for (const std::string& a : addresses) {
    std::unique_ptr<Transport> t = connect_tcp({a, listener->port()}, error);
    ASSERT_TRUE(t) << a << ": " << error;
    std::unique_ptr<Transport> in;
    const auto took = until([&] { return in != nullptr && t->state() == Transport::State::kOpen; },
                            [&] {
                              if (!in) in = listener->accept();
                            },
                            {[&] { listener->poll(1ms); }, [&] { t->poll(0ms); }});
    EXPECT_TRUE(took) << a << ": " << t->error();
  }
}

}  // namespace
}  // namespace kazum::net
