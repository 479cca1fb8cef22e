// What the host's port knows of the guest's keys that no screen shows: how many the game read
// and how many it dropped. The port names the probe its friend; nothing else reads them.
#pragma once

#include <cstddef>

#include "platform/net/net_play.h"

namespace kazum::test {

struct NetHostProbe {
  const net::NetHostPort& port;
  std::size_t guest_keys_taken() const { return port.taken_; }
  std::size_t guest_keys_dropped() const { return port.dropped_; }
};

}  // namespace kazum::test
