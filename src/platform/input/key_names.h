// The physical keys' names, as the web platform names them (KeyboardEvent.code: "KeyA",
// "ArrowLeft", "Numpad7") for the shared table's USB HID usages: the page reads them from its key
// events, and the settings file keeps the fight keys by them on every port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kazum::platform {

// The HID usage of a key's name, if known.
std::optional<std::uint16_t> usage_of_code(std::string_view code);

// The name of a HID usage: usage_of_code's inverse. Nothing for a usage without a name.
std::optional<std::string> code_of_usage(std::uint16_t usage);

}  // namespace kazum::platform
