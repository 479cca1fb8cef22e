/*
 * Turns SDL key presses and typed text into the console's keys. A press becomes a key at once, a
 * fullscreen toggle, nothing, or is left to the text event that SDL sends for it, which map_text()
 * decodes from UTF-8 into code page 437. KeyMapper ties the two together: it remembers whether the
 * last press was left to text, and drops text that follows one that was not, so key_down() has to
 * see each press before text() gets its characters.
 */
#include "platform/sdl/key_map.h"

#include <optional>

#include "console/cp437.h"

namespace kazum::sdl {
namespace {

struct ExtendedKey {
  SDL_Scancode scancode;
  std::uint8_t plain;
  std::uint8_t with_ctrl;  // 0: as plain
};

// F2 to F9 are counted up from scan::kF1 (F5 is kF1 + 4), which holds only while those codes are
// consecutive.
constexpr ExtendedKey kExtendedKeys[] = {
    {SDL_SCANCODE_UP, scan::kUp, 0},
    {SDL_SCANCODE_DOWN, scan::kDown, 0},
    {SDL_SCANCODE_LEFT, scan::kLeft, scan::kCtrlLeft},
    {SDL_SCANCODE_RIGHT, scan::kRight, scan::kCtrlRight},
    {SDL_SCANCODE_HOME, scan::kHome, 0},
    {SDL_SCANCODE_END, scan::kEnd, scan::kCtrlEnd},
    {SDL_SCANCODE_PAGEUP, scan::kPageUp, 0},
    {SDL_SCANCODE_PAGEDOWN, scan::kPageDown, 0},
    {SDL_SCANCODE_INSERT, scan::kInsert, 0},
    {SDL_SCANCODE_DELETE, scan::kDelete, 0},
    {SDL_SCANCODE_F1, scan::kF1, 0},
    {SDL_SCANCODE_F2, scan::kF1 + 1, 0},
    {SDL_SCANCODE_F3, scan::kF1 + 2, 0},
    {SDL_SCANCODE_F4, scan::kF1 + 3, 0},
    {SDL_SCANCODE_F5, scan::kF1 + 4, 0},
    {SDL_SCANCODE_F6, scan::kF1 + 5, 0},
    {SDL_SCANCODE_F7, scan::kF1 + 6, 0},
    {SDL_SCANCODE_F8, scan::kF1 + 7, 0},
    {SDL_SCANCODE_F9, scan::kF1 + 8, 0},
    {SDL_SCANCODE_F10, scan::kF10, 0},
    {SDL_SCANCODE_F11, scan::kF11, 0},
    {SDL_SCANCODE_F12, scan::kF12, 0},
};

// The keypad's second meaning, when Num Lock is off. With Num Lock on its digits and point come
// as text.
constexpr ExtendedKey kKeypadKeys[] = {
    {SDL_SCANCODE_KP_7, scan::kHome, 0},
    {SDL_SCANCODE_KP_8, scan::kUp, 0},
    {SDL_SCANCODE_KP_9, scan::kPageUp, 0},
    {SDL_SCANCODE_KP_4, scan::kLeft, scan::kCtrlLeft},
    {SDL_SCANCODE_KP_6, scan::kRight, scan::kCtrlRight},
    {SDL_SCANCODE_KP_1, scan::kEnd, scan::kCtrlEnd},
    {SDL_SCANCODE_KP_2, scan::kDown, 0},
    {SDL_SCANCODE_KP_3, scan::kPageDown, 0},
    {SDL_SCANCODE_KP_0, scan::kInsert, 0},
    {SDL_SCANCODE_KP_PERIOD, scan::kDelete, 0},
};

// Ctrl with a punctuation key: the control codes 27..31 as the PC keyboard gives them.
struct CtrlPunctuation {
  SDL_Keycode sym;
  std::uint8_t code;
};
constexpr CtrlPunctuation kCtrlPunctuation[] = {
    {SDLK_LEFTBRACKET, 27}, {SDLK_BACKSLASH, 28}, {SDLK_RIGHTBRACKET, 29},
    {SDLK_6, 30},           {SDLK_MINUS, 31},     {SDLK_SPACE, 32},
};

constexpr KeyAction key_action(Key key) { return {KeyAction::Kind::kKey, key}; }
constexpr KeyAction kText{KeyAction::Kind::kText, {}};
constexpr KeyAction kNothing{KeyAction::Kind::kNothing, {}};

// Ctrl changes the code only where the table has one for it: Ctrl+Left gives kCtrlLeft, while
// Ctrl+Up still gives kUp. No entry gives nothing, and the caller tries its next rule.
std::optional<std::uint8_t> find_extended(const ExtendedKey* first, const ExtendedKey* last,
                                          SDL_Scancode scancode, bool ctrl) {
  for (const ExtendedKey* k = first; k != last; ++k) {
    if (k->scancode == scancode) return ctrl && k->with_ctrl != 0 ? k->with_ctrl : k->plain;
  }
  return std::nullopt;
}

// The letter a key stands for: the layout's letter, or the key's position on layouts without
// Latin letters.
std::optional<char> letter_of(const KeyPress& p) {
  if (p.sym >= SDLK_a && p.sym <= SDLK_z) return static_cast<char>('a' + (p.sym - SDLK_a));
  if (p.sym < 128) return std::nullopt;  // a layout's digit or punctuation on a letter key
  // The key's place on a US keyboard decides: on a Cyrillic layout the key at A has a symbol
  // beyond 127 and counts as 'a', so Ctrl and Alt combinations still work there.
  if (p.scancode >= SDL_SCANCODE_A && p.scancode <= SDL_SCANCODE_Z) {
    return static_cast<char>('a' + (p.scancode - SDL_SCANCODE_A));
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence; a malformed byte decodes as nothing and is skipped alone.
std::optional<char32_t> next_code_point(std::string_view& s) {
  // Reads s[0] unchecked: `s` must not be empty. At least one byte is removed on every path, so a
  // caller's loop ends.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    len = 1;
    c = b0;
  } else if (b0 >= 0xC2 && b0 < 0xE0) {
    // C0 and C1 could only begin overlong forms, and 80..BF only continue a sequence; they match
    // no branch, so `len` stays 0 and the byte is malformed.
    len = 2;
    c = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    len = 3;
    c = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 < 0xF5) {
    len = 4;
    c = b0 & 0x07u;
  }
  bool ok = len != 0 && s.size() >= len;
  for (std::size_t i = 1; ok && i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    ok = (b & 0xC0u) == 0x80u;
    // Each further byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 29h gives E9h, an e with
    // acute accent.
    c = (c << 6) | (b & 0x3Fu);
  }
  if (!ok) {
    // Only the first byte goes, so a good character right behind a broken sequence survives: of C3
    // 41 the C3 is dropped and the 41 is read next as 'A'.
    s.remove_prefix(1);
    return std::nullopt;
  }
  s.remove_prefix(len);
  return c;
}

}  // namespace

KeyAction map_key_down(const KeyPress& p) {
  const bool ctrl = (p.mod & KMOD_CTRL) != 0;
  const bool alt = (p.mod & KMOD_ALT) != 0;
  // Right Alt is AltGr on many layouts, which types characters: only left Alt makes Alt+letter.
  const bool left_alt = (p.mod & KMOD_LALT) != 0;
  const bool num_lock = (p.mod & KMOD_NUM) != 0;

  switch (p.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      // A held Alt+Enter toggles once: its repeats do nothing, or the window would flip back and
      // forth.
      if (alt) return p.repeat ? kNothing : KeyAction{KeyAction::Kind::kToggleFullscreen, {}};
      return key_action(Key::character(ctrl ? 10 : 13));
    case SDL_SCANCODE_ESCAPE:
      return key_action(Key::character(27));
    case SDL_SCANCODE_BACKSPACE:
      return key_action(Key::character(ctrl ? 127 : 8));
    case SDL_SCANCODE_TAB:
      return key_action(Key::character(9));
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:
      return ctrl ? key_action(Key::break_key()) : kNothing;
    default:
      break;
  }
  if (auto s = find_extended(std::begin(kExtendedKeys), std::end(kExtendedKeys), p.scancode, ctrl)) {
    return key_action(Key::extended(*s));
  }
  // Has to come before the text fallback: with Num Lock on these keys fall through to it and type
  // their digits.
  if (!num_lock) {
    if (auto s = find_extended(std::begin(kKeypadKeys), std::end(kKeypadKeys), p.scancode, ctrl)) {
      return key_action(Key::extended(*s));
    }
    // The middle key has no second meaning; as kNothing, rather than kText, it also makes
    // KeyMapper drop text that follows it.
    if (p.scancode == SDL_SCANCODE_KP_5) return kNothing;
  }
  if (ctrl) {
    // Letters become the control codes 1..26: Ctrl+C is 'c' - 'a' + 1 = 3.
    if (auto letter = letter_of(p)) return key_action(Key::character(static_cast<std::uint8_t>(*letter - 'a' + 1)));
    for (const CtrlPunctuation& c : kCtrlPunctuation) {
      if (c.sym == p.sym) return key_action(Key::character(c.code));
    }
    return kText;
  }
  if (left_alt) {
    if (auto letter = letter_of(p)) {
      // A letter without an Alt code falls through and is left to text.
      if (auto s = scan::alt_letter(*letter)) return key_action(Key::extended(*s));
    }
  }
  return kText;
}

std::vector<Key> map_text(std::string_view utf8) {
  std::vector<Key> keys;
  while (!utf8.empty()) {
    const auto c = next_code_point(utf8);
    if (!c) continue;
    // Characters that code page 437 lacks are dropped, so the result may hold fewer keys than the
    // text has characters, or none.
    if (const auto code = unicode_to_cp437(*c)) keys.push_back(Key::character(*code));
  }
  return keys;
}

KeyAction KeyMapper::key_down(const KeyPress& press) {
  const KeyAction action = map_key_down(press);
  // Holds until the next press, not just for one text event: after a press that gave its own key,
  // such as Alt with a letter, text arriving for it would otherwise enter a second key.
  hide_text_ = action.kind != KeyAction::Kind::kText;
  return action;
}

std::vector<Key> KeyMapper::text(std::string_view utf8) {
  if (hide_text_) return {};
  return map_text(utf8);
}

}  // namespace kazum::sdl
