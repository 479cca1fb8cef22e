/*
 * Keeps a fixed table from a button's accessible name to the key it sends. A caller looks the name
 * up with touch_button and uses the number it gives as an index into touch_buttons. The same
 * number tells held buttons apart in the repeater, so a button's down and up must arrive under the
 * same name.
 */
#include "platform/web/touch_keys.h"

#include <array>

#include "platform/input/fight_keys.h"

namespace kazum::web {
namespace {

using platform::FightAction;
using platform::game_key;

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
    TouchButton{"Player 1 left", game_key(FightAction::kP1Left)},
    TouchButton{"Player 1 right", game_key(FightAction::kP1Right)},
    TouchButton{"Player 1 punch", game_key(FightAction::kP1Punch)},
    TouchButton{"Player 1 kick", game_key(FightAction::kP1Kick)},
    TouchButton{"Player 2 left", game_key(FightAction::kP2Left)},
    TouchButton{"Player 2 right", game_key(FightAction::kP2Right)},
    TouchButton{"Player 2 punch", game_key(FightAction::kP2Punch)},
    TouchButton{"Player 2 kick", game_key(FightAction::kP2Kick)},
};

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const TouchButton> touch_buttons() { return kButtons; }

// Names match exactly, case included: "Enter" gives 4 and "enter" nothing. The number is the
// table's index, so "7" is 13, and a new entry put before it shifts it.
std::optional<int> touch_button(std::string_view name) {
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    if (kButtons[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace kazum::web
