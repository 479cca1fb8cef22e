// The key strings the screens compare against, and the key wait the polling screens share.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "game/steps.h"

namespace kazum {

// Whole key strings: an extended key is NUL followed by its scan code, so the plain letters
// "M" and "K" are not arrows.
inline constexpr std::string_view kRightArrow{"\0M", 2};
inline constexpr std::string_view kLeftArrow{"\0K", 2};
inline constexpr std::string_view kEnter{"\r", 1};
inline constexpr std::string_view kEscape{"\x1B", 1};

// Polls keys into `polled` until one arrives and returns it. Between empty polls it blocks on
// the key queue, so the wait idles instead of spinning.
inline std::string wait_polled_key(Game& g, std::string& polled) {
  for (;;) {
    polled = g.console.poll_key();
    if (!polled.empty()) return polled;
    g.console.wait_key_available();
  }
}

}  // namespace kazum
