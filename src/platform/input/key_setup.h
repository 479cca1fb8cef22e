// The key-setup screen (--setup-keys on the desktop, "Keys" on the page): drawn on the console in
// the game's style before the game starts, it asks for the eight fight keys in turn, shows each
// key's label as it is taken, refuses with the beep a key that another action fights with (the
// key bound to it, or its own game key while it has none bound), and keeps the rest as they were
// at Escape. The port feeds it physical key presses (PhysicalKeys) while the screen's
// notice says ScreenReads::kKeySetup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/console.h"
#include "platform/input/fight_action.h"

namespace kazum::platform {

struct PhysicalPress {
  std::uint16_t usage = 0;   // the physical key (hid::)
  char32_t layout_char = 0;  // what the layout types on it, 0 when nothing or unknown
};

// What a port gives the key-setup screen. While the notice says kKeySetup, every key press (not
// its repeats) is kept as a physical press, and a key goes into the console's queue with it so
// that the screen's key wait ends.
class PhysicalKeys {
 public:
  virtual ~PhysicalKeys() = default;
  // The press kept last, taken away; nothing when none was kept since.
  virtual std::optional<PhysicalPress> take_press() = 0;
};

// Runs the screen and returns the fight keys as it leaves them (0: the game's own key).
std::array<std::uint16_t, kFightActions> run_key_setup(
    Console& con, PhysicalKeys& presses, const std::array<std::uint16_t, kFightActions>& current);

}  // namespace kazum::platform
