// What the ports of online play know that no screen shows: how many of the guest's keys the
// host's game read and how many it dropped; how much of the host's run the guest holds and how
// many key reads it replayed. The ports name the probes their friends; nothing else reads these.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/net/net_play.h"

namespace kazum::test {

struct NetHostProbe {
  const net::NetHostPort& port;
  std::size_t guest_keys_taken() const { return port.taken_; }
  std::size_t guest_keys_dropped() const { return port.dropped_; }
};

struct NetGuestProbe {
  const net::NetGuestPort& port;
  // The host's events held now, which its game has not read yet (kMostWaiting bounds them).
  std::size_t events_held() const { return port.arrived_.size(); }
  std::size_t key_reads() const { return port.key_reads(); }
};

// A listener that gives the seat the one transport it holds, once.
struct OneListener : net::Listener {
  std::unique_ptr<net::Transport> waiting;
  std::unique_ptr<net::Transport> accept() override { return std::move(waiting); }
  bool poll(Nanos) override { return waiting != nullptr; }
  std::uint16_t port() const override { return 0; }
};

}  // namespace kazum::test
