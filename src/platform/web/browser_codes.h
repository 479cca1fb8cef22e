// The browser's names of keys: KeyboardEvent.code as the shared table's physical keys (USB HID
// usages), and KeyboardEvent.key as the character the layout types. Pure C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/input/key_names.h"

namespace kazum::web {

// The HID usage of a KeyboardEvent.code name ("KeyA", "ArrowLeft", "Numpad7"), if known.
using platform::usage_of_code;

// The layout character of a KeyboardEvent.key value: the single character it names (ASCII
// letters lowered, since Shift or Caps Lock raise them), or 0 for named keys ("Enter", "Dead",
// "Unidentified").
char32_t layout_char_of_key(std::string_view key);

}  // namespace kazum::web
