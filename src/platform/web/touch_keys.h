// The page's on-screen buttons as keys: each button, found by the accessible name the page gives
// it, sends the key string the keyboard's key for the same thing sends. Pure C++ (no emscripten),
// so the table is tested like the key rules.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "console/key_queue.h"

namespace kazum::web {

struct TouchButton {
  std::string_view name;  // the button's accessible name ("Player 1 left", "Enter", "7")
  Key key;
};

// Every button the page can show, in a fixed order: a button's place in it is its own number,
// which keeps a held button apart from the keyboard's keys in the repeater.
std::span<const TouchButton> touch_buttons();

// The number of the button named `name`; nothing for a name the page has no button for.
std::optional<int> touch_button(std::string_view name);

}  // namespace kazum::web
