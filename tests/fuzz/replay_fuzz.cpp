// libFuzzer target for recorded runs: any bytes as a recording file. The reader must refuse or
// accept them without crashing; what it accepts must write back to the same events; and
// replaying an accepted recording through the whole game must end (a match, a divergence or the
// recording's end), never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "game/driver.h"
#include "platform/replay/replay.h"

namespace {

void game(kazum::Console& console) { kazum::run_game(console); }

[[noreturn]] void broken(const char* what) {
  __builtin_printf("broken contract: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace replay = kazum::replay;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const replay::ParseResult r = replay::parse(text);
  if (!r.recording) {
    if (r.error.what.empty()) broken("a refusal without a reason");
    if (r.error.line < 0) broken("a refusal naming a line before the first");
    return 0;
  }
  std::string again = replay::header_line(r.recording->game_version);
  for (const replay::Event& e : r.recording->events) again += replay::event_line(e);
  const replay::ParseResult back = replay::parse(again);
  if (!back.recording || back.recording->events.size() != r.recording->events.size())
    broken("a recording written back does not read the same");
  for (std::size_t i = 0; i < back.recording->events.size(); ++i) {
    if (replay::event_line(back.recording->events[i]) != replay::event_line(r.recording->events[i]))
      broken("an event written back reads otherwise");
  }
  try {
    (void)replay::check(*r.recording, "fuzz", game);
  } catch (const replay::Divergence& d) {
    if (std::string_view(d.what()).empty()) broken("a divergence without a message");
  }
  return 0;
}
