// What the screen in front of the players reads: a hint the game gives as each screen begins, so
// that a port can offer the right controls (a gamepad's buttons, touch buttons, which side of a
// network game may press what). Nothing the game does depends on what a port makes of it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kazum {

enum class ScreenReads : std::uint8_t {
  kNothing,         // no screen of the game yet (the run's start)
  kAnyKey,          // the title, "FINISH HIM/HER!", the finishing effects, "Hit any key"
  kColorPickerP1,   // player 1's colour picker: Left, Right, Enter
  kColorPickerP2,   // player 2's colour picker
  kTypedLine,       // a typed number (the arena menu's "Select: ")
  kFight,           // both players' fight keys
  kContinueOrQuit,  // the winner and story screens: Escape ends, any other key goes on
  kKeySetup,        // the key-setup screen, outside the game: physical keys are taken as typed
};

// "any key", "colour picker 1", ...: for logs and tests.
constexpr std::string_view screen_reads_name(ScreenReads r) {
  switch (r) {
    case ScreenReads::kNothing: return "nothing";
    case ScreenReads::kAnyKey: return "any key";
    case ScreenReads::kColorPickerP1: return "colour picker 1";
    case ScreenReads::kColorPickerP2: return "colour picker 2";
    case ScreenReads::kTypedLine: return "typed line";
    case ScreenReads::kFight: return "fight";
    case ScreenReads::kContinueOrQuit: return "continue or quit";
    case ScreenReads::kKeySetup: return "key setup";
  }
  return "?";
}

}  // namespace kazum
