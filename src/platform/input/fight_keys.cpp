/*
 * Tells which fight action a physical key stands for, and names keys for the setup screen. The
 * bindings hold one key usage for each action, 0 for none, at the same index as the game's own key
 * in kGameFightKeys, so a match in one table gives the answer from the other. bound and replaced
 * are the two halves of the rule, and acts_as applies both to one press, working out what key it
 * would give if unbound.
 */
#include "platform/input/fight_keys.h"

#include <optional>

#include "console/cp437.h"
#include "platform/input/key_map.h"
#include "platform/input/key_names.h"

namespace kazum::platform {
namespace {

struct ActionLabels {
  std::string_view label;
  std::string_view default_label;
};

constexpr std::array<ActionLabels, kFightActions> kLabels = {{
    {"Player 1 walk left", "Z"},
    {"Player 1 walk right", "X"},
    {"Player 1 punch", "C"},
    {"Player 1 kick", "Space"},
    {"Player 2 walk left", "Left arrow"},
    {"Player 2 walk right", "Right arrow"},
    {"Player 2 punch", "0"},
    {"Player 2 kick", "1"},
}};

struct UsageName {
  std::uint16_t usage;
  std::string_view name;
};

// Keys that type no character worth showing, or whose character would not tell them apart.
constexpr UsageName kNames[] = {
    {hid::kEnter, "Enter"},
    {hid::kEscape, "Escape"},
    {hid::kBackspace, "Backspace"},
    {hid::kTab, "Tab"},
    {hid::kSpace, "Space"},
    {hid::kCapsLock, "Caps Lock"},
    {hid::kPrintScreen, "Print Screen"},
    {hid::kScrollLock, "Scroll Lock"},
    {hid::kPause, "Pause"},
    {hid::kInsert, "Insert"},
    {hid::kHome, "Home"},
    {hid::kPageUp, "Page Up"},
    {hid::kDelete, "Delete"},
    {hid::kEnd, "End"},
    {hid::kPageDown, "Page Down"},
    {hid::kRight, "Right arrow"},
    {hid::kLeft, "Left arrow"},
    {hid::kDown, "Down arrow"},
    {hid::kUp, "Up arrow"},
    {hid::kNumLock, "Num Lock"},
    {hid::kKpDivide, "Keypad /"},
    {hid::kKpMultiply, "Keypad *"},
    {hid::kKpMinus, "Keypad -"},
    {hid::kKpPlus, "Keypad +"},
    {hid::kKpEnter, "Keypad Enter"},
    {hid::kKpPeriod, "Keypad ."},
    {hid::kKpEqual, "Keypad ="},
    {hid::kContextMenu, "Menu"},
    {hid::kReturn2, "Return"},
    {hid::kLeftCtrl, "Left Ctrl"},
    {hid::kLeftShift, "Left Shift"},
    {hid::kLeftAlt, "Left Alt"},
    {hid::kLeftMeta, "Left Meta"},
    {hid::kRightCtrl, "Right Ctrl"},
    {hid::kRightShift, "Right Shift"},
    {hid::kRightAlt, "Right Alt"},
    {hid::kRightMeta, "Right Meta"},
};

// The key a press gives when no fight key is bound to it, as the ports map it with Num Lock on:
// an extended key's, or the character it types (the US layout's where code page 437 has none).
std::optional<Key> unbound_key(std::uint16_t usage, char32_t layout_char) {
  const KeyAction action = map_key_down(KeyPress{usage, layout_char, mod::kNumLock, false});
  if (action.kind == KeyAction::Kind::kKey) return action.key;
  if (action.kind != KeyAction::Kind::kText) return std::nullopt;
  // The keypad's usages run 1 to 9 and then 0, so kKp1 + 4 gives '1' + 4 = '5', and 0 needs a case
  // of its own.
  if (usage >= hid::kKp1 && usage <= hid::kKp0) {
    return Key::character(usage == hid::kKp0 ? '0'
                                             : static_cast<std::uint8_t>('1' + usage - hid::kKp1));
  }
  if (const auto code = unicode_to_cp437(layout_char); code && *code >= ' ')
    return Key::character(*code);
  // A key that types a Cyrillic letter gets this far, since code page 437 has none: the one in the
  // US layout's Z place then gives 'z'.
  if (const auto us = us_layout_char(usage, false))
    return Key::character(static_cast<std::uint8_t>(*us));
  return std::nullopt;
}

}  // namespace

std::optional<FightAction> game_action(Key k) {
  // The table holds small letters, so 'Z' (90) becomes 90 - 65 + 97 = 122, 'z'. The kind is tested
  // first because an extended key's code is no letter, whatever its number.
  if (k.kind == Key::Kind::kChar && k.code >= 'A' && k.code <= 'Z')
    k = Key::character(static_cast<std::uint8_t>(k.code - 'A' + 'a'));
  for (std::size_t a = 0; a < kFightActions; ++a) {
    if (kGameFightKeys[a] == k) return static_cast<FightAction>(a);
  }
  return std::nullopt;
}

std::string_view fight_action_label(FightAction a) {
  return kLabels[static_cast<std::size_t>(a)].label;
}

std::string_view default_key_label(FightAction a) {
  return kLabels[static_cast<std::size_t>(a)].default_label;
}

std::string key_label(std::uint16_t usage, char32_t layout_char) {
  for (const UsageName& n : kNames) {
    if (n.usage == usage) return std::string(n.name);
  }
  if (usage >= hid::kKp1 && usage <= hid::kKp0) {
    return "Keypad " +
           std::string(1, usage == hid::kKp0 ? '0' : static_cast<char>('1' + usage - hid::kKp1));
  }
  if (usage >= hid::kF1 && usage <= hid::kF12) return "F" + std::to_string(usage - hid::kF1 + 1);
  // The layout's character when code page 437 can show it, else the US layout's for the key.
  const auto showable = [](char32_t c) -> std::optional<std::uint8_t> {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    // This also turns away 0, an unknown layout character, so that the US layout's is tried next.
    if (c <= U' ') return std::nullopt;
    const auto code = unicode_to_cp437(c);
    return code && *code > 32 ? code : std::nullopt;
  };
  std::optional<std::uint8_t> code = showable(layout_char);
  if (!code) {
    if (const auto us = us_layout_char(usage, false)) code = showable(static_cast<char32_t>(*us));
  }
  if (code) return std::string(1, static_cast<char>(*code));
  if (const auto name = code_of_usage(usage)) return *name;  // "IntlBackslash"
  return "Key " + std::to_string(usage);
}

std::optional<Key> FightBindings::bound(std::uint16_t usage) const {
  // 0 marks an action with no key bound; without this test it would match the first such action.
  if (usage == 0) return std::nullopt;
  for (std::size_t a = 0; a < kFightActions; ++a) {
    if (keys_[a] == usage) return kGameFightKeys[a];
  }
  return std::nullopt;
}

// Asks about a key the game would get, not a physical one. With walk left bound to another key,
// bound gives 'z' for that key while replaced('z') is true, so a key that came from bound must not
// be put to this test.
bool FightBindings::replaced(Key k) const {
  const std::optional<FightAction> a = game_action(k);
  return a && keys_[static_cast<std::size_t>(*a)] != 0;
}

std::optional<FightAction> FightBindings::acts_as(std::uint16_t usage, char32_t layout_char) const {
  if (usage == 0) return std::nullopt;
  for (std::size_t a = 0; a < kFightActions; ++a) {
    // The binding goes before the character: the C key bound to walk left walks, though it types
    // the punch's own key.
    if (keys_[a] == usage) return static_cast<FightAction>(a);
  }
  const std::optional<Key> k = unbound_key(usage, layout_char);
  const std::optional<FightAction> a = k ? game_action(*k) : std::nullopt;
  // With punch bound to V, the C key still gives 'c', but that no longer counts as a punch.
  if (a && keys_[static_cast<std::size_t>(*a)] == 0) return a;
  return std::nullopt;
}

}  // namespace kazum::platform
