// The fight's actions that players may set keys for: the input rules, the key-setup screen and
// the settings file all speak of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kazum::platform {

// The fight's eight actions, in the order the key-setup screen asks for them.
enum class FightAction : std::uint8_t {
  kP1Left,
  kP1Right,
  kP1Punch,
  kP1Kick,
  kP2Left,
  kP2Right,
  kP2Punch,
  kP2Kick,
};
inline constexpr std::size_t kFightActions = 8;

// Player `player`'s (1 or 2) action for the same move as `a`: each player has four, alike.
constexpr FightAction for_player(FightAction a, int player) {
  return static_cast<FightAction>(static_cast<int>(a) % 4 + 4 * (player - 1));
}

}  // namespace kazum::platform
