// Fuzzes the settings reader against its contract: any bytes are read without a crash; every
// warning names a line of the text (or the text as a whole) in printable words; the window it
// reads is a size it may ask for; and what it read, written out, reads back the same with no
// warning at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"

namespace {

using kazum::platform::ParsedSettings;

[[noreturn]] void fail(std::string_view input, const char* what) {
  std::fprintf(stderr, "contract broken: %s\ninput (%zu bytes)\n", what, input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedSettings p = kazum::platform::parse_settings(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  for (const auto& w : p.warnings) {
    if (w.line < 0 || static_cast<std::size_t>(w.line) > lines) fail(text, "a warning's line");
    if (w.message.empty()) fail(text, "an empty warning");
    for (char c : w.message) {
      if (c < 0x20 || c >= 0x7F) fail(text, "an unprintable warning");
    }
  }
  const auto& win = p.settings.window;
  const bool no_window = win.w == 0 && win.h == 0;
  const bool fits = win.w >= 1 && win.h >= 1 && win.w <= kazum::platform::kMaxWindowSide &&
                    win.h <= kazum::platform::kMaxWindowSide;
  if (!no_window && !fits) fail(text, "a window size out of range");
  for (std::size_t a = 0; a < p.settings.fight_keys.size(); ++a) {
    for (std::size_t b = a + 1; b < p.settings.fight_keys.size(); ++b) {
      if (p.settings.fight_keys[a] != 0 && p.settings.fight_keys[a] == p.settings.fight_keys[b])
        fail(text, "one key bound twice");
    }
  }
  const ParsedSettings back = kazum::platform::parse_settings(format_settings(p.settings));
  if (!back.warnings.empty()) fail(text, "the written text gives warnings");
  if (!(back.settings == p.settings)) fail(text, "the written text reads back otherwise");
  return 0;
}
