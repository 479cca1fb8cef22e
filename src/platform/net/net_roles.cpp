#include "platform/net/net_roles.h"

namespace kazum::net {
namespace {

// The fight's keys, player 1's beside player 2's for the same action.
struct FightPair {
  Key p1;
  Key p2;
};
constexpr FightPair kFightPairs[] = {
    {Key::character('z'), Key::extended(scan::kLeft)},   // walk left
    {Key::character('x'), Key::extended(scan::kRight)},  // walk right
    {Key::character('c'), Key::character('0')},          // punch
    {Key::character(' '), Key::character('1')},          // kick
};

// A letter key in either case, as the fight takes it.
Key lowered(const Key& k) {
  if (k.kind == Key::Kind::kChar && k.code >= 'A' && k.code <= 'Z')
    return Key::character(static_cast<std::uint8_t>(k.code - 'A' + 'a'));
  return k;
}

// `key` as player `to`'s (1 or 2) key for the same action; other keys as they are.
Key as_player(int to, const Key& key) {
  const Key k = lowered(key);
  for (const FightPair& p : kFightPairs) {
    if (k == p.p1 || k == p.p2) return to == 1 ? p.p1 : p.p2;
  }
  return key;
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
