// SDL key events fed to the shared key table: the SDL side of each kind of press.
#include "platform/sdl/sdl_keys.h"

#include <gtest/gtest.h>

namespace kazum::sdl {
namespace {

// Sends one press through key_press and the shared table and returns its key. The kind check is
// non-fatal, so after a mismatch the caller still compares whatever key the action holds.
Key key_of(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod) {
  SDL_Keysym k{};
  k.scancode = sc;
  k.sym = sym;
  k.mod = mod;
  const platform::KeyAction a = platform::map_key_down(key_press(k, mod, false));
  EXPECT_EQ(a.kind, platform::KeyAction::Kind::kKey);
  return a.key;
}

TEST(SdlKeys, KeycodesAndModifiersReachTheTable) {
  // Ctrl with a letter gives its place in the alphabet: the layout's a gives 1, where the physical
  // Q would give 17.
  EXPECT_EQ(key_of(SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL), Key::character(1));  // the layout's letter
  // 0x0441 is Cyrillic, so the letter comes from the scancode instead: C, the third.
  EXPECT_EQ(key_of(SDL_SCANCODE_C, 0x0441, KMOD_RCTRL), Key::character(3));  // no Latin letter
  EXPECT_EQ(key_of(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL), Key::character(29));
  EXPECT_EQ(key_of(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT), Key::extended(16));
  // Without Num Lock the keypad's 4 is an arrow.
  EXPECT_EQ(key_of(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE), Key::extended(scan::kLeft));
  EXPECT_EQ(key_of(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), Key::extended(scan::kCtrlLeft));
  EXPECT_EQ(key_of(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE), Key::extended(scan::kF12));

  // k.mod stays zero from here on, so only key_press's second argument carries the modifiers.
  SDL_Keysym k{};
  k.scancode = SDL_SCANCODE_Q;
  k.sym = SDLK_q;
  EXPECT_EQ(platform::map_key_down(key_press(k, KMOD_RALT, false)).kind,
            platform::KeyAction::Kind::kText);
  k.scancode = SDL_SCANCODE_KP_1;
  k.sym = SDLK_KP_1;
  EXPECT_EQ(platform::map_key_down(key_press(k, KMOD_NUM, false)).kind,
            platform::KeyAction::Kind::kText);
  k.scancode = SDL_SCANCODE_RETURN;
  k.sym = SDLK_RETURN;
  EXPECT_EQ(platform::map_key_down(key_press(k, KMOD_LALT, true)).kind,
            platform::KeyAction::Kind::kNothing);
}

}  // namespace
}  // namespace kazum::sdl
