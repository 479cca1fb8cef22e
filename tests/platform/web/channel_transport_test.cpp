// The page's data channel as a transport, with two channels joined here as the pages' scripts
// join them: a host's seat and a guest's link greet each other over it and a key crosses; the
// host's listener yields its one connection once; what arrived before an end is still read,
// nothing goes out after it, and the page hears of this side's close once; a receive hands over
// some kilobytes at a time, and a page that sends far ahead of what is read is dropped.
#include "platform/web/channel_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_link.h"

namespace kazum::web {
namespace {

using namespace std::chrono_literals;

// Two pages' channels: what one sends arrives at the other, closing one ends the other.
struct Pages {
  std::shared_ptr<Channel> a = std::make_shared<Channel>();
  std::shared_ptr<Channel> b = std::make_shared<Channel>();
  std::vector<std::string> closed_a;  // what the page of a was told when a closed
  Pages() {
    a->send = [this](std::string_view bytes) { b->arrived(bytes); };
    b->send = [this](std::string_view bytes) { a->arrived(bytes); };
    a->close = [this](const std::string& why) {
      closed_a.push_back(why);
      b->ended("the other page closed the connection");
    };
    b->close = [this](const std::string&) { a->ended("the other page closed the connection"); };
  }
};

TEST(ChannelTransport, AHostSeatAndAGuestLinkGreetAndAKeyCrosses) {
  Pages pages;
  OneConnectionListener listener(std::make_unique<ChannelTransport>(pages.a));
  net::GuestSeat seat(listener, "2.0");
  net::Link guest(std::make_unique<ChannelTransport>(pages.b), net::Side::kGuest, "2.0", 0s);
  for (Nanos t = 0s; t < 100ms && (seat.guest() == nullptr || !guest.open()); t += 10ms) {
    seat.pump(t);
    guest.pump(t);
  }
  ASSERT_NE(seat.guest(), nullptr);
  ASSERT_TRUE(guest.open()) << guest.why();
  EXPECT_EQ(listener.accept(), nullptr);  // one connection, once
  EXPECT_FALSE(listener.poll(0s));

  ASSERT_TRUE(guest.send(net::key_line(Key::character('x')), 200ms));
  seat.pump(210ms);
  const auto m = seat.guest()->next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, net::Message::Kind::kKey);
  EXPECT_EQ(m->key, Key::character('x'));

  guest.close("the guest left");
  seat.pump(220ms);
  EXPECT_TRUE(seat.guest_gone());
}

TEST(ChannelTransport, WhatArrivedBeforeTheEndIsReadAndNothingLeavesAfterIt) {
  Pages pages;
  ChannelTransport host(pages.a);
  ChannelTransport guest(pages.b);
  EXPECT_FALSE(host.poll(0s));
  ASSERT_TRUE(guest.send("key c13\n"));
  guest.close();
  EXPECT_EQ(guest.state(), net::Transport::State::kClosed);
  EXPECT_EQ(guest.error(), "this side closed the connection");
  EXPECT_FALSE(guest.send("key c13\n"));

  EXPECT_TRUE(host.poll(0s));
  std::string got;
  EXPECT_FALSE(host.receive(got));  // closed, with what came before
  EXPECT_EQ(got, "key c13\n");
  EXPECT_EQ(host.error(), "the other page closed the connection");
  pages.a->arrived("late");  // the page's late bytes are dropped
  got.clear();
  host.receive(got);
  EXPECT_EQ(got, "");

  // Closing a channel the other side already ended tells its page nothing more.
  host.close();
  EXPECT_TRUE(pages.closed_a.empty());
}

TEST(ChannelTransport, ThisSidesCloseTellsThePageOnce) {
  Pages pages;
  {
    ChannelTransport host(pages.a);
    host.close();
    host.close();
  }  // and the destructor
  ASSERT_EQ(pages.closed_a.size(), 1u);
  EXPECT_EQ(pages.closed_a[0], "this side closed the connection");
  EXPECT_FALSE(pages.b->open);
}

TEST(ChannelTransport, AReceiveHandsOverSomeKilobytesAndTheRestWaits) {
  // As a TCP connection's receive does, so a guest that reads no further for now leaves the
  // rest unread; what came before the channel's end is all read before the end is told.
  Pages pages;
  ChannelTransport guest(pages.b);
  const std::string sent(Channel::kMostPerReceive * 2 + 10, 'k');
  pages.a->send(sent);
  pages.b->ended("the other page closed the connection");
  std::string got;
  EXPECT_TRUE(guest.receive(got));
  EXPECT_EQ(got.size(), Channel::kMostPerReceive);
  EXPECT_TRUE(guest.receive(got));
  EXPECT_FALSE(guest.receive(got));  // the last of it, and the end
  EXPECT_EQ(got, sent);
  EXPECT_EQ(guest.error(), "the other page closed the connection");
}

TEST(ChannelTransport, APageThatSendsFarAheadOfWhatIsReadIsDropped) {
  // The host's page floods a guest's link that reads nothing: past the bound the guest's page
  // says why, sends a bye and closes, lets go of what waited, and its link ends so.
  Pages pages;
  ChannelTransport host(pages.a);
  net::Link guest(std::make_unique<ChannelTransport>(pages.b), net::Side::kGuest, "2.0", 0s);
  const std::string lines = [] {
    std::string s;
    while (s.size() < 16384) s += "t 0 00:00:00.00 1\n";
    return s;
  }();
  std::size_t sent = 0;
  while (pages.b->open && sent < 2 * Channel::kMostUnread) {
    ASSERT_TRUE(host.send(lines));
    sent += lines.size();
  }
  EXPECT_FALSE(pages.b->open);
  EXPECT_LE(sent, Channel::kMostUnread + lines.size());
  EXPECT_LT(pages.b->inbox.capacity(), 4096u);  // what waited is let go of
  std::string to_host;
  host.receive(to_host);
  EXPECT_NE(to_host.find("\nbye more than 8 MB sent ahead of what was read\n"), std::string::npos)
      << to_host;
  EXPECT_EQ(host.state(), net::Transport::State::kClosed);  // the guest's page closed it
  guest.pump(10ms);
  EXPECT_TRUE(guest.closed());
  EXPECT_EQ(guest.why(), "the other page sent more than 8 MB ahead of what this page has read");
}

}  // namespace
}  // namespace kazum::web
