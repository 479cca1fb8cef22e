// The transports of online play: one connection's stream of bytes, and a listener that takes
// connections in. Every call returns at once except poll, which waits no longer than it is told,
// so the game's one thread drives them from its waits. An error that happens between calls is
// reported by the next one, with a sentence saying what went wrong.
//
// A TCP transport serves the desktop (platform/sdl/tcp_transport.h); the in-process loopback
// here serves tests and a host that plays against itself. Plain C++.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kazum::net {

using Nanos = std::chrono::nanoseconds;

class Transport {
 public:
  enum class State : std::uint8_t { kConnecting, kOpen, kClosed };
  virtual ~Transport() = default;

  virtual State state() const = 0;
  // Queues bytes for the other side; they leave as it takes them, here and at every later call.
  // False when the connection is closed (error() says why): nothing is queued then.
  virtual bool send(std::string_view bytes) = 0;
  // Appends to `out` what arrived, without waiting. False once the connection is closed; what
  // arrived before its end is still appended.
  virtual bool receive(std::string& out) = 0;
  // Waits until bytes arrive, the connection opens or ends, or `timeout` passes. True when
  // something happened.
  virtual bool poll(Nanos timeout) = 0;
  // Sends what is queued if it can go at once, and closes. Later calls do nothing.
  virtual void close() = 0;
  // Why the connection is closed ("the other side closed the connection"); empty while it is
  // not.
  virtual const std::string& error() const = 0;
  // Who the other side is, for messages ("127.0.0.1:5123").
  virtual std::string peer() const = 0;
  // The system's handle of its open connection's socket, for a wait that wakes when bytes
  // arrive; -1 when it has none (not a socket, or not open: a closed socket would wake a wait
  // at once, again and again).
  virtual std::intptr_t wait_handle() const { return -1; }
};

class Listener {
 public:
  virtual ~Listener() = default;
  // A connection that came in (open), or nothing when none waits.
  virtual std::unique_ptr<Transport> accept() = 0;
  // Waits until a connection comes in or `timeout` passes.
  virtual bool poll(Nanos timeout) = 0;
  // The port it listens on (the one the system chose when asked for port 0).
  virtual std::uint16_t port() const = 0;
  // Whether a connection may still come in: a listener of one connection that has handed it
  // out has none to give, and a wait need not look at it.
  virtual bool more_may_come() const { return true; }
  // The system's handle of its listening socket, for a wait that wakes when a connection comes
  // in (as Transport::wait_handle); -1 when it has none.
  virtual std::intptr_t wait_handle() const { return -1; }
};

// Two transports joined to each other in this process, both open. Closing one ends the other
// after it has read what was sent before. Their poll never waits: on one thread nothing could
// arrive meanwhile.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> loopback_pair();

// The port the desktop hosts on unless told otherwise ("437" for the game's code page).
inline constexpr std::uint16_t kDefaultPort = 21437;

// Where to connect: a host name or address and a port.
struct Endpoint {
  std::string host;
  std::uint16_t port = kDefaultPort;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT" (a bare IPv6 address takes the default port).
// Nothing, with `error` saying why, when it is none of those.
std::optional<Endpoint> parse_endpoint(std::string_view text, std::string& error);
// A port alone ("5000"): 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);
// The endpoint as a guest writes it after --join: "10.0.0.2:21437", "[fd00::2]:21437".
std::string endpoint_text(const Endpoint& e);
// What a host listening on `port` tells its guest: for each address of the machine (numeric, as
// "10.0.0.2" or "fd00::2") the --join that reaches it on that network, then how a guest
// elsewhere can reach it.
std::vector<std::string> join_hints(const std::vector<std::string>& addresses, std::uint16_t port);

}  // namespace kazum::net
