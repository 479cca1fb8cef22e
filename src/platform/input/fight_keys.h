// Fight keys that players set (settings.h keeps them): a bound key is a physical key, the same
// place on every layout, and acts only in the fight, as the action it is bound to; the game's own
// key for an action that has one bound no longer acts in the fight. Every other screen keeps its
// keys. Plain C++, shared by the ports; labels for the key-setup screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/key_queue.h"
#include "platform/input/fight_action.h"

namespace kazum::platform {

// The game's own key of each action, in FightAction's order: the one table of the fight's keys,
// which the pads, the touch buttons, online play's roles and the computer read. The fight takes
// a letter in either case; a test ties the table to the fight's dispatch.
inline constexpr std::array<Key, kFightActions> kGameFightKeys{
    Key::character('z'), Key::character('x'),        Key::character('c'),
    Key::character(' '), Key::extended(scan::kLeft), Key::extended(scan::kRight),
    Key::character('0'), Key::character('1'),
};
constexpr Key game_key(FightAction a) { return kGameFightKeys[static_cast<std::size_t>(a)]; }
// The action whose own key `k` is, in either case of a letter.
std::optional<FightAction> game_action(Key k);

// The label of an action on the key-setup screen: "Player 1 walk left", ...
std::string_view fight_action_label(FightAction a);
// The label of the game's own key of an action: "Z", "Space", "Left arrow", "0".
std::string_view default_key_label(FightAction a);

// A physical key's label, in code page 437: the character the layout types on it for the
// typing keys (upper case), a name for the others ("Space", "Left arrow", "Keypad 0").
std::string key_label(std::uint16_t usage, char32_t layout_char);

class FightBindings {
 public:
  FightBindings() = default;
  explicit FightBindings(const std::array<std::uint16_t, kFightActions>& keys) : keys_(keys) {}

  // In the fight: the key a press of physical key `usage` gives, if it is bound.
  std::optional<Key> bound(std::uint16_t usage) const;
  // In the fight: whether `k` is the game's own key of an action that has a key bound, so that
  // it no longer acts (either case of a letter).
  bool replaced(Key k) const;
  // In the fight: the action a press of physical key `usage` (typing `layout_char` on the
  // layout, 0 when unknown) acts as, with Num Lock on: the action it is bound to, or the action
  // whose own key it gives while that action has none bound.
  std::optional<FightAction> acts_as(std::uint16_t usage, char32_t layout_char) const;
  const std::array<std::uint16_t, kFightActions>& keys() const { return keys_; }

 private:
  std::array<std::uint16_t, kFightActions> keys_{};
};

}  // namespace kazum::platform
