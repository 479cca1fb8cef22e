// The page's WebRTC data channel as a transport of online play (net_transport.h). The page
// (online.js) owns the channel: it hands what arrives to a Channel, says when it ends and why, and
// sends what the transport gives it. Ordered and reliable, the channel is a stream of bytes as a
// TCP connection is. Plain C++: the page's side comes in as functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/net_transport.h"

namespace kazum::web {

// What the page's side and the transport share: it outlives either.
struct Channel {
  // How the page saw it end: the other page closed it (its game's end, or another connection),
  // closed itself (its bye on the pages' own channel), or went silent or failed.
  enum class End : std::uint8_t { kClosed, kPageClosed, kLost };
  // The most bytes that may wait unread. A data channel has no flow control that holds its
  // sender back while this side reads no further (as a guest does while its game has enough of
  // the host's events): a page that sends this far ahead of what is read is sent a bye and
  // dropped, and what waited goes, so it cannot fill this page's memory.
  static constexpr std::size_t kMostUnread = std::size_t{8} << 20;
  // What one receive hands over at most, as TCP's does: the rest waits here.
  static constexpr std::size_t kMostPerReceive = std::size_t{64} << 10;

  std::string inbox;  // arrived, not read yet
  bool open = true;
  End end = End::kClosed;
  std::string error;                              // why it closed
  std::function<void(std::string_view)> send;     // hands bytes to the page's channel
  std::function<void(const std::string&)> close;  // closes the page's channel, saying why

  // The page's side: bytes arrived (dropped once closed; too many end the channel), or the
  // channel ended.
  void arrived(std::string_view bytes);
  void ended(std::string why, End how = End::kClosed);
  // Whether `why` (a link's reason) is this channel's end as the page told it, and it ended so.
  bool ended_as(const std::string& why, End how) const {
    return !open && why == error && end == how;
  }
};

class ChannelTransport : public net::Transport {
 public:
  explicit ChannelTransport(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ~ChannelTransport() override { close(); }

  State state() const override { return channel_->open ? State::kOpen : State::kClosed; }
  bool send(std::string_view bytes) override;
  bool receive(std::string& out) override;
  // Never waits: on the page's one thread nothing arrives meanwhile (the port's sleeps let it).
  bool poll(net::Nanos /*timeout*/) override { return !channel_->inbox.empty() || !channel_->open; }
  void close() override;
  const std::string& error() const override { return channel_->error; }
  std::string peer() const override { return "the other page"; }

 private:
  std::shared_ptr<Channel> channel_;
};

// A listener for the host that takes in the one connection it was made with, once.
class OneConnectionListener : public net::Listener {
 public:
  explicit OneConnectionListener(std::unique_ptr<net::Transport> connection)
      : connection_(std::move(connection)) {}
  std::unique_ptr<net::Transport> accept() override { return std::move(connection_); }
  bool poll(net::Nanos /*timeout*/) override { return connection_ != nullptr; }
  std::uint16_t port() const override { return 0; }
  // An invitation is answered once: no later guest can come in on it.
  bool more_may_come() const override { return connection_ != nullptr; }

 private:
  std::unique_ptr<net::Transport> connection_;
};

}  // namespace kazum::web
