/*
 * Joins two transports inside one process, and reads and writes the addresses that a guest
 * connects to. The loopback ends share one Pipes: send appends to the other end's string, receive
 * empties its own, and an end learns that the other has closed only when one of its own calls
 * looks. The address functions keep no state; parse_endpoint splits host from port, and
 * endpoint_text writes a form that it can read back.
 */
#include "platform/net/net_transport.h"

#include <charconv>
#include <system_error>

namespace kazum::net {
namespace {

// The two directions of a loopback pair, shared by its ends.
struct Pipes {
  std::string bytes[2];  // what end i has been sent and not yet read
  bool closed[2] = {false, false};
};

class LoopbackTransport : public Transport {
 public:
  LoopbackTransport(std::shared_ptr<Pipes> pipes, int me) : pipes_(std::move(pipes)), me_(me) {}
  ~LoopbackTransport() override { close(); }

  State state() const override { return closed_ ? State::kClosed : State::kOpen; }

  bool send(std::string_view bytes) override {
    check_peer();
    if (closed_) return false;
    pipes_->bytes[other()] += bytes;
    return true;
  }

  // The bytes are taken before check_peer looks, so the very call that delivers the last of them
  // can return false: the caller must still use what is in `out`.
  bool receive(std::string& out) override {
    out += pipes_->bytes[me_];
    pipes_->bytes[me_].clear();
    check_peer();
    return !closed_;
  }

  bool poll(Nanos /*timeout*/) override {
    check_peer();
    return closed_ || !pipes_->bytes[me_].empty();
  }

  void close() override {
    // What this end sent stays in the pipe for the other to read. If check_peer ended this side
    // first, the reason it gave stays in error_.
    if (!pipes_->closed[me_]) pipes_->closed[me_] = true;
    if (!closed_) {
      closed_ = true;
      error_ = "this side closed the connection";
    }
  }

  const std::string& error() const override { return error_; }
  std::string peer() const override { return "loopback"; }

 private:
  int other() const { return 1 - me_; }
  // The other end closed: this one ends once it has read what came before.
  void check_peer() {
    // Unread bytes keep this end open, with send still returning true, until receive has emptied
    // them.
    if (!closed_ && pipes_->closed[other()] && pipes_->bytes[me_].empty()) {
      closed_ = true;
      pipes_->closed[me_] = true;
      error_ = "the other side closed the connection";
    }
  }

  // Shared ownership lets the end that remains read its bytes after the other is destroyed.
  std::shared_ptr<Pipes> pipes_;
  int me_;
  bool closed_ = false;
  std::string error_;
};

}  // namespace

std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> loopback_pair() {
  auto pipes = std::make_shared<Pipes>();
  return {std::make_unique<LoopbackTransport>(pipes, 0),
          std::make_unique<LoopbackTransport>(pipes, 1)};
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  // Five digits cannot overflow `value`. Leading zeros count towards the length: "00080" is 80,
  // "000080" is refused.
  if (text.empty() || text.size() > 5 || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "80x" is caught by `ptr` falling
  // short of the end.
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<Endpoint> parse_endpoint(std::string_view text, std::string& error) {
  Endpoint e;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) {
      error = "an IPv6 address is written in brackets: [::1]:PORT";
      return std::nullopt;
    }
    e.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        error = "after \"]\" comes \":PORT\" or nothing";
        return std::nullopt;
      }
      port_text = rest.substr(1);
      // Refused here because an empty port_text further down means that the default port applies.
      if (port_text.empty()) {
        error = "no port after \":\"";
        return std::nullopt;
      }
    }
  } else {
    const std::size_t colon = text.rfind(':');
    // The first and last colon differ, so there are at least two and the whole text is the host.
    // "fd00::2:5000" is therefore all address, with the default port; a port after an IPv6 address
    // needs the brackets.
    if (colon != std::string_view::npos && text.find(':') != colon) {
      e.host = std::string(text);  // a bare IPv6 address
    } else if (colon != std::string_view::npos) {
      e.host = std::string(text.substr(0, colon));
      port_text = text.substr(colon + 1);
      if (port_text.empty()) {
        error = "no port after \":\"";
        return std::nullopt;
      }
    } else {
      e.host = std::string(text);
    }
  }
  // ":5000" ends here, its host being empty.
  if (e.host.empty() || e.host.size() > 253) {
    error = e.host.empty() ? "no host to connect to" : "a host name is at most 253 characters";
    return std::nullopt;
  }
  for (char c : e.host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '_' || c == '%';
    if (!ok) {
      error = "a host name or address holds only letters, digits, '.', '-', ':' and '_'";
      return std::nullopt;
    }
  }
  if (!port_text.empty()) {
    const std::optional<std::uint16_t> port = parse_port(port_text);
    if (!port) {
      error = "the port is a number from 1 to 65535";
      return std::nullopt;
    }
    e.port = *port;
  }
  return e;
}

// The brackets keep the port apart: without them parse_endpoint would take "fd00::2:21437" whole
// as a host.
std::string endpoint_text(const Endpoint& e) {
  const bool ipv6 = e.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
}

// The forwarding line comes last in either case, so even a machine without addresses gets two
// lines.
std::vector<std::string> join_hints(const std::vector<std::string>& addresses, std::uint16_t port) {
  const std::string p = std::to_string(port);
  std::vector<std::string> lines;
  for (const std::string& a : addresses)
    lines.push_back("on this network the guest joins with --join=" + endpoint_text({a, port}));
  if (addresses.empty())
    lines.push_back("this machine has no network address: only a guest on it joins, with --join=" +
                    endpoint_text({"127.0.0.1", port}));
  lines.push_back("from elsewhere, the guest reaches this machine once TCP port " + p +
                  " is forwarded to it on the router; or play in the browser, where the relay "
                  "helps when no direct path exists");
  return lines;
}

}  // namespace kazum::net
