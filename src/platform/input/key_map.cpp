/*
 * Turns a key press, and the text typed after it, into the console's keys. map_key_down tries its
 * rules in a fixed order and the first match wins: fixed control keys, extended keys, the keypad
 * without Num Lock, Ctrl combinations, then left Alt with a letter. What is left over is kText,
 * meaning the character has to come from the typed text through map_text. KeyMapper carries that
 * decision from key_down to text, so a port must pass on a press before the text it typed.
 */
#include "platform/input/key_map.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "console/cp437.h"

namespace kazum::platform {
namespace {

struct ExtendedKey {
  std::uint16_t usage;
  std::uint8_t plain;
  std::uint8_t with_ctrl;  // 0: as plain
};

// Searched whatever Num Lock says, unlike the keypad's table below.
constexpr ExtendedKey kExtendedKeys[] = {
    {hid::kUp, scan::kUp, 0},
    {hid::kDown, scan::kDown, 0},
    {hid::kLeft, scan::kLeft, scan::kCtrlLeft},
    {hid::kRight, scan::kRight, scan::kCtrlRight},
    {hid::kHome, scan::kHome, 0},
    {hid::kEnd, scan::kEnd, scan::kCtrlEnd},
    {hid::kPageUp, scan::kPageUp, 0},
    {hid::kPageDown, scan::kPageDown, 0},
    {hid::kInsert, scan::kInsert, 0},
    {hid::kDelete, scan::kDelete, 0},
    {hid::kF1, scan::kF1, 0},
    {hid::kF1 + 1, scan::kF1 + 1, 0},
    {hid::kF1 + 2, scan::kF1 + 2, 0},
    {hid::kF1 + 3, scan::kF1 + 3, 0},
    {hid::kF1 + 4, scan::kF1 + 4, 0},
    {hid::kF1 + 5, scan::kF1 + 5, 0},
    {hid::kF1 + 6, scan::kF1 + 6, 0},
    {hid::kF1 + 7, scan::kF1 + 7, 0},
    {hid::kF1 + 8, scan::kF1 + 8, 0},
    {hid::kF1 + 9, scan::kF10, 0},
    {hid::kF1 + 10, scan::kF11, 0},
    {hid::kF12, scan::kF12, 0},
};

// The keypad's second meaning, when Num Lock is off. With Num Lock on its digits and point come
// as text.
constexpr ExtendedKey kKeypadKeys[] = {
    {hid::kKp7, scan::kHome, 0},
    {hid::kKp8, scan::kUp, 0},
    {hid::kKp9, scan::kPageUp, 0},
    {hid::kKp4, scan::kLeft, scan::kCtrlLeft},
    {hid::kKp6, scan::kRight, scan::kCtrlRight},
    {hid::kKp1, scan::kEnd, scan::kCtrlEnd},
    {hid::kKp2, scan::kDown, 0},
    {hid::kKp3, scan::kPageDown, 0},
    {hid::kKp0, scan::kInsert, 0},
    {hid::kKpPeriod, scan::kDelete, 0},
};

// Ctrl with a punctuation key: the control codes 27..31 as the PC keyboard gives them.
struct CtrlPunctuation {
  // Compared with the layout's character without Shift, which is why the row for code 30 is listed
  // under 6 and not under ^.
  char32_t layout_char;
  std::uint8_t code;
};
// The space row lies outside 27..31: it makes Ctrl+Space give an ordinary space as a key of its
// own, so the text after it is hidden.
constexpr CtrlPunctuation kCtrlPunctuation[] = {
    {U'[', 27}, {U'\\', 28}, {U']', 29}, {U'6', 30}, {U'-', 31}, {U' ', 32},
};

constexpr KeyAction key_action(Key key) { return {KeyAction::Kind::kKey, key}; }
constexpr KeyAction kText{KeyAction::Kind::kText, {}};
constexpr KeyAction kNothing{KeyAction::Kind::kNothing, {}};

// With Ctrl held, a row whose with_ctrl is 0 still matches and gives its plain code: Ctrl+Left
// gives kCtrlLeft, but Ctrl+Up gives kUp.
std::optional<std::uint8_t> find_extended(const ExtendedKey* first, const ExtendedKey* last,
                                          std::uint16_t usage, bool ctrl) {
  for (const ExtendedKey* k = first; k != last; ++k) {
    if (k->usage == usage) return ctrl && k->with_ctrl != 0 ? k->with_ctrl : k->plain;
  }
  return std::nullopt;
}

// The letter a key stands for: the layout's letter, or the key's position on layouts without
// Latin letters.
std::optional<char> letter_of(const KeyPress& p) {
  if (p.layout_char >= U'a' && p.layout_char <= U'z')
    return static_cast<char>('a' + (p.layout_char - U'a'));
  if (p.layout_char < 128) return std::nullopt;  // a layout's digit or punctuation on a letter key
  // Only characters from 128 up get here. On a Russian layout the key at usage 0x06 has a Cyrillic
  // character, and 0x06 - 0x04 = 2 makes it 'c', so Ctrl+C still works there.
  if (p.usage >= hid::kA && p.usage <= hid::kZ) return static_cast<char>('a' + (p.usage - hid::kA));
  return std::nullopt;
}

}  // namespace

KeyAction map_key_down(const KeyPress& p) {
  const bool ctrl = (p.mods & mod::kCtrl) != 0;
  const bool alt = (p.mods & mod::kAlt) != 0;
  // Right Alt is AltGr on many layouts, which types characters: only left Alt makes Alt+letter.
  const bool left_alt = (p.mods & mod::kLeftAlt) != 0;
  const bool num_lock = (p.mods & mod::kNumLock) != 0;

  // These keys are settled before the Ctrl and Alt rules, so their codes never depend on the
  // layout or on typed text.
  switch (p.usage) {
    case hid::kEnter:
    case hid::kReturn2:
    case hid::kKpEnter:
      // Either Alt counts here, and it is tested before Ctrl. A held Alt+Enter is swallowed,
      // otherwise each repeat would toggle the screen again.
      if (alt) return p.repeat ? kNothing : KeyAction{KeyAction::Kind::kToggleFullscreen, {}};
      return key_action(Key::character(ctrl ? 10 : 13));
    case hid::kEscape: return key_action(Key::character(27));
    case hid::kBackspace: return key_action(Key::character(ctrl ? 127 : 8));
    case hid::kTab: return key_action(Key::character(9));
    case hid::kPause:
    case hid::kScrollLock: return ctrl ? key_action(Key::break_key()) : kNothing;
    default: break;
  }
  if (auto s = find_extended(std::begin(kExtendedKeys), std::end(kExtendedKeys), p.usage, ctrl)) {
    return key_action(Key::extended(*s));
  }
  // With Num Lock on, the keypad's digits and point fall through to kText and arrive as typed
  // characters.
  if (!num_lock) {
    if (auto s = find_extended(std::begin(kKeypadKeys), std::end(kKeypadKeys), p.usage, ctrl)) {
      return key_action(Key::extended(*s));
    }
    // Keypad 5 has no row in kKeypadKeys. Returning kNothing and not kText also hides any text the
    // press brings.
    if (p.usage == hid::kKp5) return kNothing;
  }
  if (ctrl) {
    // Letters become codes 1..26: 'c' - 'a' + 1 = 3. Every path of the Ctrl branch returns, so
    // Ctrl together with left Alt gives the Ctrl result.
    if (auto letter = letter_of(p))
      return key_action(Key::character(static_cast<std::uint8_t>(*letter - 'a' + 1)));
    for (const CtrlPunctuation& c : kCtrlPunctuation) {
      if (c.layout_char == p.layout_char) return key_action(Key::character(c.code));
    }
    return kText;
  }
  if (left_alt) {
    if (auto letter = letter_of(p)) {
      // Caught ahead of alt_letter, so Alt+S never reaches the console as an extended key.
      if (*letter == 's')
        return p.repeat ? kNothing : KeyAction{KeyAction::Kind::kToggleScaling, {}};
      // A letter without an Alt code falls through to kText.
      if (auto s = scan::alt_letter(*letter)) return key_action(Key::extended(*s));
    }
  }
  return kText;
}

std::vector<Key> map_text(std::string_view utf8) {
  std::vector<Key> keys;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // The loop relies on decode_utf8 moving pos forward even when it returns nothing; otherwise
    // malformed bytes would keep it here for good.
    const std::optional<char32_t> c = decode_utf8(utf8, pos);
    if (!c) continue;
    if (const auto code = unicode_to_cp437(*c)) keys.push_back(Key::character(*code));
  }
  return keys;
}

namespace {

// The US layout's characters of the keys from 1 (0x1E) to / (0x38), without and with Shift.
constexpr std::string_view kUsRow = "1234567890\n\x1b\b\t -=[]\\\\;'`,./";
// Both rows are indexed by usage - k1 and must keep the same length. The control characters hold
// the places of Enter, Escape, Backspace and Tab, and the doubled backslash or bar covers both
// kBackslash and kNonUsHash.
constexpr std::string_view kUsRowShifted = "!@#$%^&*()\n\x1b\b\t _+{}||:\"~<>?";

}  // namespace

std::optional<char> us_layout_char(std::uint16_t usage, bool shift) {
  if (usage >= hid::kA && usage <= hid::kZ)
    return static_cast<char>((shift ? 'A' : 'a') + (usage - hid::kA));
  if (usage < hid::k1 || usage > hid::kSlash) return std::nullopt;
  // The range check above keeps the index within 0..26: kSlash gives 0x38 - 0x1E = 26, the last
  // character, '/' or '?'.
  const char c = (shift ? kUsRowShifted : kUsRow)[usage - hid::k1];
  if (static_cast<unsigned char>(c) < 32) return std::nullopt;  // Enter, Escape, Backspace, Tab
  return c;
}

KeyAction KeyMapper::key_down(const KeyPress& press) {
  const KeyAction action = map_key_down(press);
  // Set afresh on each press, so a key that hid its text does not silence the next one even if no
  // key_up came between.
  hide_text_ = action.kind != KeyAction::Kind::kText;
  us_fallback_.reset();
  if (action.kind == KeyAction::Kind::kText && (press.mods & mod::kRightAlt) == 0) {
    us_fallback_ = us_layout_char(press.usage, (press.mods & mod::kShift) != 0);
  }
  return action;
}

std::vector<Key> KeyMapper::text(std::string_view utf8) {
  if (hide_text_) return {};
  std::vector<Key> keys = map_text(utf8);
  // Used only when none of the text could be shown: Cyrillic text from the key at usage 0x04 gives
  // no code, so 'a' is pushed, or 'A' with Shift.
  if (keys.empty() && !utf8.empty() && us_fallback_)
    keys.push_back(Key::character(static_cast<std::uint8_t>(*us_fallback_)));
  us_fallback_.reset();  // one press, one key
  return keys;
}

}  // namespace kazum::platform
