// The rules that turn a key press into the console's keys, shared by every port so that the same
// key gives the same key string everywhere. Plain C++: a port describes each press with
// platform-neutral inputs (the physical key as a USB HID usage, the layout's character for it,
// the modifiers) and feeds the characters a press types.
//
// Characters come from the typed text (so they follow the keyboard layout); control keys, Ctrl and
// Alt combinations and the extended keys come from the key press. Every press gives one key: a
// press that produces a key hides the text that follows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key_queue.h"

namespace kazum::platform {

// Physical keys as USB HID usages (keyboard page). SDL's scancodes are these numbers; the
// browser's KeyboardEvent.code names map to them (platform/web/browser_codes.h).
namespace hid {
inline constexpr std::uint16_t kA = 0x04;  // A..Z are 0x04..0x1D
inline constexpr std::uint16_t kZ = 0x1D;
inline constexpr std::uint16_t k1 = 0x1E;  // 1..9 are 0x1E..0x26, then 0
inline constexpr std::uint16_t k0 = 0x27;
inline constexpr std::uint16_t kEnter = 0x28;
inline constexpr std::uint16_t kEscape = 0x29;
inline constexpr std::uint16_t kBackspace = 0x2A;
inline constexpr std::uint16_t kTab = 0x2B;
inline constexpr std::uint16_t kSpace = 0x2C;
inline constexpr std::uint16_t kMinus = 0x2D;
inline constexpr std::uint16_t kEqual = 0x2E;
inline constexpr std::uint16_t kLeftBracket = 0x2F;
inline constexpr std::uint16_t kRightBracket = 0x30;
inline constexpr std::uint16_t kBackslash = 0x31;
inline constexpr std::uint16_t kNonUsHash = 0x32;
inline constexpr std::uint16_t kSemicolon = 0x33;
inline constexpr std::uint16_t kApostrophe = 0x34;
inline constexpr std::uint16_t kGrave = 0x35;
inline constexpr std::uint16_t kComma = 0x36;
inline constexpr std::uint16_t kPeriod = 0x37;
inline constexpr std::uint16_t kSlash = 0x38;
inline constexpr std::uint16_t kCapsLock = 0x39;
inline constexpr std::uint16_t kF1 = 0x3A;  // F1..F12 are 0x3A..0x45
inline constexpr std::uint16_t kF12 = 0x45;
inline constexpr std::uint16_t kPrintScreen = 0x46;
inline constexpr std::uint16_t kScrollLock = 0x47;
inline constexpr std::uint16_t kPause = 0x48;
inline constexpr std::uint16_t kInsert = 0x49;
inline constexpr std::uint16_t kHome = 0x4A;
inline constexpr std::uint16_t kPageUp = 0x4B;
inline constexpr std::uint16_t kDelete = 0x4C;
inline constexpr std::uint16_t kEnd = 0x4D;
inline constexpr std::uint16_t kPageDown = 0x4E;
inline constexpr std::uint16_t kRight = 0x4F;
inline constexpr std::uint16_t kLeft = 0x50;
inline constexpr std::uint16_t kDown = 0x51;
inline constexpr std::uint16_t kUp = 0x52;
inline constexpr std::uint16_t kNumLock = 0x53;
inline constexpr std::uint16_t kKpDivide = 0x54;
inline constexpr std::uint16_t kKpMultiply = 0x55;
inline constexpr std::uint16_t kKpMinus = 0x56;
inline constexpr std::uint16_t kKpPlus = 0x57;
inline constexpr std::uint16_t kKpEnter = 0x58;
inline constexpr std::uint16_t kKp1 = 0x59;  // keypad 1..9 are 0x59..0x61, then 0
inline constexpr std::uint16_t kKp2 = 0x5A;
inline constexpr std::uint16_t kKp3 = 0x5B;
inline constexpr std::uint16_t kKp4 = 0x5C;
inline constexpr std::uint16_t kKp5 = 0x5D;
inline constexpr std::uint16_t kKp6 = 0x5E;
inline constexpr std::uint16_t kKp7 = 0x5F;
inline constexpr std::uint16_t kKp8 = 0x60;
inline constexpr std::uint16_t kKp9 = 0x61;
inline constexpr std::uint16_t kKp0 = 0x62;
inline constexpr std::uint16_t kKpPeriod = 0x63;
inline constexpr std::uint16_t kNonUsBackslash = 0x64;
inline constexpr std::uint16_t kContextMenu = 0x65;
inline constexpr std::uint16_t kKpEqual = 0x67;
inline constexpr std::uint16_t kReturn2 = 0x9E;  // a second Return key some keyboards have
inline constexpr std::uint16_t kLeftCtrl = 0xE0;
inline constexpr std::uint16_t kLeftShift = 0xE1;
inline constexpr std::uint16_t kLeftAlt = 0xE2;
inline constexpr std::uint16_t kLeftMeta = 0xE3;
inline constexpr std::uint16_t kRightCtrl = 0xE4;
inline constexpr std::uint16_t kRightShift = 0xE5;
inline constexpr std::uint16_t kRightAlt = 0xE6;
inline constexpr std::uint16_t kRightMeta = 0xE7;
}  // namespace hid

// Modifier bits of a press.
namespace mod {
inline constexpr std::uint8_t kShift = 1u << 0;
inline constexpr std::uint8_t kCtrl = 1u << 1;      // either Ctrl
inline constexpr std::uint8_t kLeftAlt = 1u << 2;   // Alt
inline constexpr std::uint8_t kRightAlt = 1u << 3;  // AltGr on many layouts
inline constexpr std::uint8_t kNumLock = 1u << 4;
inline constexpr std::uint8_t kAlt = kLeftAlt | kRightAlt;
}  // namespace mod

struct KeyPress {
  std::uint16_t usage = 0;  // the physical key (hid::), 0 when unknown
  // The layout's character for the key without Shift (lower case for letters), 0 for keys that
  // type none (Enter, arrows, modifiers) or when the layout's character is unknown.
  char32_t layout_char = 0;
  std::uint8_t mods = 0;  // mod:: bits
  bool repeat = false;    // generated by holding the key
};

struct KeyAction {
  enum class Kind : std::uint8_t {
    kText,              // no key of its own: the text the press types brings it
    kKey,               // `key` goes into the queue
    kToggleFullscreen,  // Alt+Enter
    kToggleScaling,     // Alt+S: sharp or integer scaling
    kNothing,           // swallowed (a held Alt+Enter, a lone Pause)
  };
  Kind kind = Kind::kText;
  Key key{};
  friend constexpr bool operator==(const KeyAction&, const KeyAction&) = default;
};

// What a key press means. Pure: the tests' table of presses runs through it.
KeyAction map_key_down(const KeyPress& press);

// The code page 437 characters of typed text (UTF-8); characters without a code are dropped.
std::vector<Key> map_text(std::string_view utf8);

// What the physical key `usage` types on the US layout, with Shift or without: for presses
// whose own layout types nothing code page 437 can show (Cyrillic, Greek, ...). Nothing for keys
// that type no character there.
std::optional<char> us_layout_char(std::uint16_t usage, bool shift);

// map_key_down and map_text with the rules that join them: text following a press that gave a
// key (or toggled fullscreen) is the same press and is dropped; text of a press in which code
// page 437 has no character gives the key's character on the US layout instead (not with AltGr,
// whose characters the US layout lacks), so every layout plays and fills the line editor.
class KeyMapper {
 public:
  KeyAction key_down(const KeyPress& press);
  // The port took this press itself (a key it binds, a system repeat it replaces): its text is
  // dropped too, until the next press or a release.
  void hide_text() { hide_text_ = true; }
  void key_up() {
    hide_text_ = false;
    us_fallback_.reset();
  }
  std::vector<Key> text(std::string_view utf8);

 private:
  bool hide_text_ = false;
  std::optional<char> us_fallback_;  // the US layout's character of the press whose text is due
};

}  // namespace kazum::platform
