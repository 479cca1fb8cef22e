// Who controls what in online play, screen by screen: each side's keys on each kind of screen.
#include "platform/net/net_roles.h"

#include <gtest/gtest.h>

#include <string>

namespace kazum::net {
namespace {

constexpr Key kLeft = Key::extended(scan::kLeft);
constexpr Key kRight = Key::extended(scan::kRight);
constexpr Key kEnter = Key::character(13);
constexpr Key kEscape = Key::character(27);
Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }

TEST(NetRoles, EachSideControlsItsOwnPlayer) {
  using S = ScreenReads;
  const std::optional<Key> none;
  const struct {
    S screen;
    Key key;
    std::optional<Key> from_host;
    std::optional<Key> from_guest;
  } cases[] = {
      // Each picker is its player's alone.
      {S::kColorPickerP1, kRight, kRight, none},
      {S::kColorPickerP1, kEnter, kEnter, none},
      {S::kColorPickerP2, kLeft, none, kLeft},
      {S::kColorPickerP2, kEnter, none, kEnter},
      // The fight: either set of keys moves the side's own player.
      {S::kFight, ch('z'), ch('z'), kLeft},
      {S::kFight, ch('X'), ch('x'), kRight},
      {S::kFight, ch('c'), ch('c'), ch('0')},
      {S::kFight, ch(' '), ch(' '), ch('1')},
      {S::kFight, kLeft, ch('z'), kLeft},
      {S::kFight, kRight, ch('x'), kRight},
      {S::kFight, ch('0'), ch('c'), ch('0')},
      {S::kFight, ch('1'), ch(' '), ch('1')},
      {S::kFight, ch('q'), ch('q'), ch('q')},  // a key the fight ignores: as it is
      // Either side: the arena line, any key, continue or quit (Escape ends for both).
      {S::kTypedLine, ch('3'), ch('3'), ch('3')},
      // The guest's break key never: at the arena line it would end the host's run.
      {S::kTypedLine, Key::break_key(), Key::break_key(), none},
      {S::kAnyKey, Key::break_key(), Key::break_key(), none},
      {S::kFight, Key::break_key(), Key::break_key(), none},
      {S::kAnyKey, ch('w'), ch('w'), ch('w')},
      {S::kContinueOrQuit, kEscape, kEscape, kEscape},
      {S::kContinueOrQuit, ch('s'), ch('s'), ch('s')},
      // Outside the game's screens: the host's alone.
      {S::kNothing, ch('a'), ch('a'), none},
      {S::kKeySetup, ch('a'), ch('a'), none},
  };
  for (const auto& c : cases) {
    const std::string name =
        std::string(screen_reads_name(c.screen)) + " key " + std::to_string(int{c.key.code});
    EXPECT_EQ(host_key(c.screen, c.key), c.from_host) << name;
    EXPECT_EQ(guest_key(c.screen, c.key), c.from_guest) << name;
  }
}

}  // namespace
}  // namespace kazum::net
