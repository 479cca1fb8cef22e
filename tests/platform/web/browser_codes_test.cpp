// The browser's key names through the shared table's physical keys and characters.
#include "platform/web/browser_codes.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/input/key_map.h"

namespace kazum::web {
namespace {

namespace hid = platform::hid;

// The physical key of a letter on a US keyboard.
constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(hid::kA + (c - 'a')); }

TEST(UsageOfCode, NamesTheSamePhysicalKeys) {
  struct Name {
    const char* code;
    std::optional<std::uint16_t> usage;
  };
  // Digits 1 to 9 and the function keys run in order, so Digit6 is k1 + 5 and F10 is kF1 + 9; zero
  // has a constant of its own. The refused names lie close to good ones: a bare prefix, the wrong
  // case, a letter too many, a number outside F1 to F12 or one with a leading zero.
  const Name kNames[] = {
      {"KeyA", hid::kA},
      {"KeyQ", letter('q')},
      {"KeyZ", hid::kZ},
      {"Digit1", hid::k1},
      {"Digit0", hid::k0},
      {"Digit6", hid::k1 + 5},
      {"Numpad1", hid::kKp1},
      {"Numpad0", hid::kKp0},
      {"Numpad5", hid::kKp5},
      {"NumpadDecimal", hid::kKpPeriod},
      {"NumpadEnter", hid::kKpEnter},
      {"F1", hid::kF1},
      {"F10", hid::kF1 + 9},
      {"F12", hid::kF12},
      {"Enter", hid::kEnter},
      {"Escape", hid::kEscape},
      {"Backspace", hid::kBackspace},
      {"Tab", hid::kTab},
      {"Space", hid::kSpace},
      {"ArrowLeft", hid::kLeft},
      {"ArrowRight", hid::kRight},
      {"ArrowUp", hid::kUp},
      {"ArrowDown", hid::kDown},
      {"Home", hid::kHome},
      {"End", hid::kEnd},
      {"PageUp", hid::kPageUp},
      {"PageDown", hid::kPageDown},
      {"Insert", hid::kInsert},
      {"Delete", hid::kDelete},
      {"Pause", hid::kPause},
      {"ScrollLock", hid::kScrollLock},
      {"Minus", hid::kMinus},
      {"BracketRight", hid::kRightBracket},
      {"Backslash", hid::kBackslash},
      {"AltLeft", hid::kLeftAlt},
      {"AltRight", hid::kRightAlt},
      {"ControlLeft", hid::kLeftCtrl},
      // Not keys, or keys the table does not know.
      {"", std::nullopt},
      {"Key", std::nullopt},
      {"Keya", std::nullopt},
      {"KeyAA", std::nullopt},
      {"Digit", std::nullopt},
      {"F0", std::nullopt},
      {"F13", std::nullopt},
      {"F01", std::nullopt},
      {"F1a", std::nullopt},
      {"Numpad", std::nullopt},
      {"Unidentified", std::nullopt},
      {"enter", std::nullopt},
  };
  for (const Name& n : kNames) EXPECT_EQ(usage_of_code(n.code), n.usage) << n.code;
}

TEST(LayoutCharOfKey, SingleCharactersOnlyLettersLowered) {
  // Letters are lowered so that a key gives the same character with and without Shift: "a" and "A"
  // both give U'a'.
  EXPECT_EQ(layout_char_of_key("a"), U'a');
  EXPECT_EQ(layout_char_of_key("A"), U'a');  // Shift or Caps Lock
  EXPECT_EQ(layout_char_of_key("]"), U']');
  EXPECT_EQ(layout_char_of_key(" "), U' ');
  // Two bytes but one character: what counts is the length in characters, not in bytes.
  EXPECT_EQ(layout_char_of_key("\xC3\xA9"), U'\u00E9');
  EXPECT_EQ(layout_char_of_key("\xD1\x81"), U'\u0441');  // Cyrillic es
  // U'\0' means no character. Names of several letters give it, and so do the empty string and,
  // further down, a UTF-8 lead byte whose second byte is missing.
  EXPECT_EQ(layout_char_of_key("Enter"), U'\0');
  EXPECT_EQ(layout_char_of_key("Dead"), U'\0');
  EXPECT_EQ(layout_char_of_key(""), U'\0');
  EXPECT_EQ(layout_char_of_key("\xC3"), U'\0');
}

}  // namespace
}  // namespace kazum::web
