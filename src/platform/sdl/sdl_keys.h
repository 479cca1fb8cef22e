// SDL key events as presses of the shared key table (platform/input/key_map.h).
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/input/key_map.h"

namespace kazum::sdl {

// SDL's scancodes are USB HID usages, which the key table is keyed by.
static_assert(SDL_SCANCODE_A == platform::hid::kA && SDL_SCANCODE_Z == platform::hid::kZ);
static_assert(SDL_SCANCODE_RETURN == platform::hid::kEnter &&
              SDL_SCANCODE_RETURN2 == platform::hid::kReturn2);
static_assert(SDL_SCANCODE_F1 == platform::hid::kF1 && SDL_SCANCODE_F12 == platform::hid::kF12);
static_assert(SDL_SCANCODE_KP_1 == platform::hid::kKp1 &&
              SDL_SCANCODE_KP_PERIOD == platform::hid::kKpPeriod);
static_assert(SDL_SCANCODE_LCTRL == platform::hid::kLeftCtrl &&
              SDL_SCANCODE_RALT == platform::hid::kRightAlt);

// `mod` is the event's SDL_Keymod bits, Num Lock corrected where the caller knows better.
inline platform::KeyPress key_press(const SDL_Keysym& key, std::uint16_t mod, bool repeat) {
  std::uint8_t mods = 0;
  if ((mod & KMOD_SHIFT) != 0) mods |= platform::mod::kShift;
  if ((mod & KMOD_CTRL) != 0) mods |= platform::mod::kCtrl;
  if ((mod & KMOD_LALT) != 0) mods |= platform::mod::kLeftAlt;
  if ((mod & KMOD_RALT) != 0) mods |= platform::mod::kRightAlt;
  if ((mod & KMOD_NUM) != 0) mods |= platform::mod::kNumLock;
  // A keycode without the scancode flag is the character the layout puts on the key.
  const bool is_char = key.sym > 0 && (key.sym & SDLK_SCANCODE_MASK) == 0;
  return {static_cast<std::uint16_t>(key.scancode),
          is_char ? static_cast<char32_t>(key.sym) : U'\0', mods, repeat};
}

}  // namespace kazum::sdl
