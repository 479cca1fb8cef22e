// The desktop's transport of online play: TCP over the system's sockets (POSIX, or Winsock on
// Windows), non-blocking, with Nagle's delay off so that a key leaves at once. It needs no SDL;
// it sits with the desktop port because only the desktop uses it (the browser's transport is a
// data channel) and the shared platform code stays free of system headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_transport.h"

namespace kazum::net {

// Listens on `address` (an address of this machine such as "127.0.0.1"; empty for every address,
// IPv6 and IPv4) at `port` (0: one the system picks; Listener::port() says which). Nothing, with
// `error` saying why ("cannot listen on port 21437: Address already in use"), when it cannot.
std::unique_ptr<Listener> listen_tcp(std::string_view address, std::uint16_t port,
                                     std::string& error);

// Starts connecting to `to`; the transport opens, or closes saying why ("cannot connect to
// 127.0.0.1:21437: Connection refused"), at a later call. Nothing, with `error`, when the name
// does not resolve.
std::unique_ptr<Transport> connect_tcp(const Endpoint& to, std::string& error);

// This machine's addresses that a guest on one of its networks can reach it at, numeric
// ("10.0.0.2", "fd00::2"), IPv4 first: those of the interfaces that are up. Loopback is left
// out, and so is IPv6 link-local, which a guest can use only by naming its own interface.
std::vector<std::string> local_addresses();

}  // namespace kazum::net
