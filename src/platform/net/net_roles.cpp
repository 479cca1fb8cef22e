#include "platform/net/net_roles.h"

#include "platform/input/fight_keys.h"

namespace kazum::net {
namespace {

// `key` as player `to`'s (1 or 2) key for the same action; other keys as they are.
Key as_player(int to, const Key& key) {
  const std::optional<platform::FightAction> a = platform::game_action(key);
  return a ? platform::game_key(platform::for_player(*a, to)) : key;
}

std::optional<Key> side_key(int player, ScreenReads screen, const Key& key) {
  switch (screen) {
    case ScreenReads::kColorPickerP1: return player == 1 ? std::optional<Key>(key) : std::nullopt;
    case ScreenReads::kColorPickerP2: return player == 2 ? std::optional<Key>(key) : std::nullopt;
    case ScreenReads::kFight: return as_player(player, key);
    case ScreenReads::kAnyKey:
    case ScreenReads::kTypedLine:
    case ScreenReads::kContinueOrQuit: return key;
    case ScreenReads::kNothing:
    case ScreenReads::kKeySetup: break;  // outside the game: the host's alone
  }
  return player == 1 ? std::optional<Key>(key) : std::nullopt;
}

}  // namespace

std::optional<Key> guest_key(ScreenReads screen, const Key& key) {
  // The break key would end the host's run at the arena prompt: a guest leaves by closing its
  // own game instead.
  if (key.kind == Key::Kind::kBreak) return std::nullopt;
  return side_key(2, screen, key);
}

std::optional<Key> host_key(ScreenReads screen, const Key& key) { return side_key(1, screen, key); }

}  // namespace kazum::net
