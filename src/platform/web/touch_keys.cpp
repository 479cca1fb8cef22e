#include "platform/web/touch_keys.h"

#include <array>

namespace kazum::web {
namespace {

constexpr Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }

// The keyboard's keys: Space goes on where any key does (a blank flash, as the Space bar's);
// Quit is Escape; the fight's buttons are both players' fight keys.
constexpr std::array kButtons{
    TouchButton{"Continue", ch(' ')},
    TouchButton{"Quit", ch('\x1b')},
    TouchButton{"Left", Key::extended(scan::kLeft)},
    TouchButton{"Right", Key::extended(scan::kRight)},
    TouchButton{"Enter", ch('\r')},
    TouchButton{"Backspace", ch('\b')},
    TouchButton{"0", ch('0')},
    TouchButton{"1", ch('1')},
    TouchButton{"2", ch('2')},
    TouchButton{"3", ch('3')},
    TouchButton{"4", ch('4')},
    TouchButton{"5", ch('5')},
    TouchButton{"6", ch('6')},
    TouchButton{"7", ch('7')},
    TouchButton{"8", ch('8')},
    TouchButton{"9", ch('9')},
    TouchButton{"Player 1 left", ch('z')},
    TouchButton{"Player 1 right", ch('x')},
    TouchButton{"Player 1 punch", ch('c')},
    TouchButton{"Player 1 kick", ch(' ')},
    TouchButton{"Player 2 left", Key::extended(scan::kLeft)},
    TouchButton{"Player 2 right", Key::extended(scan::kRight)},
    TouchButton{"Player 2 punch", ch('0')},
    TouchButton{"Player 2 kick", ch('1')},
};

}  // namespace

std::span<const TouchButton> touch_buttons() { return kButtons; }

std::optional<int> touch_button(std::string_view name) {
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    if (kButtons[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace kazum::web
