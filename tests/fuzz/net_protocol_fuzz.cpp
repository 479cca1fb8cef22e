// libFuzzer target for the messages of online play: any bytes, as either side would send them,
// fed whole and again in pieces the input itself chooses. The decoder must never crash; both
// feedings must read the same messages and fail alike; a refusal names the message; and what it
// accepts must write back to the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_protocol.h"

namespace {

namespace net = kazum::net;

[[noreturn]] void broken(const char* what) {
  __builtin_printf("broken contract: %s\n", what);
  std::abort();
}

std::string line_of(const net::Message& m) {
  switch (m.kind) {
    case net::Message::Kind::kHello:
      return "hello kazum-net " + std::to_string(m.hello.protocol) + " kazum " +
             m.hello.game_version + "\n";
    case net::Message::Kind::kEvent: return net::event_message(m.event);
    case net::Message::Kind::kKey: return net::key_line(m.key);
    case net::Message::Kind::kAlive: return net::alive_line();
    case net::Message::Kind::kBye: return net::bye_line(m.reason);
  }
  return {};
}

struct Read {
  std::vector<std::string> lines;
  bool failed = false;
  std::string error;
};

Read decode(net::Side side, std::string_view bytes, std::size_t piece) {
  net::Decoder d(side);
  Read r;
  for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
    d.feed(bytes.substr(pos, piece));
    while (auto m = d.next()) r.lines.push_back(line_of(*m));
  }
  r.failed = d.failed();
  r.error = d.error();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const net::Side side = (data[0] & 1) != 0 ? net::Side::kHost : net::Side::kGuest;
  const std::size_t piece = 1 + (data[0] >> 1) % 13;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Read whole = decode(side, bytes, bytes.size() + 1);
  const Read pieces = decode(side, bytes, piece);
  if (whole.lines != pieces.lines || whole.failed != pieces.failed || whole.error != pieces.error)
    broken("the bytes read otherwise in pieces");
  if (whole.failed && whole.error.rfind("message ", 0) != 0) broken("a refusal naming no message");
  std::string again;
  for (const std::string& l : whole.lines) again += l;
  const Read back = decode(side, again, again.size() + 1);
  if (back.failed || back.lines != whole.lines) broken("messages written back read otherwise");
  return 0;
}
