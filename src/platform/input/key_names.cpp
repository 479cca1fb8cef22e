/*
 * Translates between KeyboardEvent.code names and USB HID usages in both directions. Letters,
 * digits, keypad digits and function keys are worked out from their position in a run of usages;
 * the other names sit in one table. usage_of_code searches that table by halves, which needs it
 * sorted by name, while code_of_usage walks it by usage. The two functions must stay inverses, so
 * a rule added to one needs its counterpart in the other.
 */
#include "platform/input/key_names.h"

#include <algorithm>
#include <iterator>

#include "platform/input/key_map.h"

namespace kazum::platform {

namespace {

struct CodeName {
  std::string_view name;
  std::uint16_t usage;
};

// KeyboardEvent.code names of the keys whose usage is not found by a rule in usage_of_code,
// sorted by name.
constexpr CodeName kCodeNames[] = {
    {"AltLeft", hid::kLeftAlt},
    {"AltRight", hid::kRightAlt},
    {"ArrowDown", hid::kDown},
    {"ArrowLeft", hid::kLeft},
    {"ArrowRight", hid::kRight},
    {"ArrowUp", hid::kUp},
    {"Backquote", hid::kGrave},
    {"Backslash", hid::kBackslash},
    {"Backspace", hid::kBackspace},
    {"BracketLeft", hid::kLeftBracket},
    {"BracketRight", hid::kRightBracket},
    {"CapsLock", hid::kCapsLock},
    {"Comma", hid::kComma},
    {"ContextMenu", hid::kContextMenu},
    {"ControlLeft", hid::kLeftCtrl},
    {"ControlRight", hid::kRightCtrl},
    {"Delete", hid::kDelete},
    {"End", hid::kEnd},
    {"Enter", hid::kEnter},
    {"Equal", hid::kEqual},
    {"Escape", hid::kEscape},
    {"Home", hid::kHome},
    {"Insert", hid::kInsert},
    {"IntlBackslash", hid::kNonUsBackslash},
    {"MetaLeft", hid::kLeftMeta},
    {"MetaRight", hid::kRightMeta},
    {"Minus", hid::kMinus},
    {"NumLock", hid::kNumLock},
    {"NumpadAdd", hid::kKpPlus},
    {"NumpadDecimal", hid::kKpPeriod},
    {"NumpadDivide", hid::kKpDivide},
    {"NumpadEnter", hid::kKpEnter},
    {"NumpadEqual", hid::kKpEqual},
    {"NumpadMultiply", hid::kKpMultiply},
    {"NumpadSubtract", hid::kKpMinus},
    {"PageDown", hid::kPageDown},
    {"PageUp", hid::kPageUp},
    {"Pause", hid::kPause},
    {"Period", hid::kPeriod},
    {"PrintScreen", hid::kPrintScreen},
    {"Quote", hid::kApostrophe},
    {"ScrollLock", hid::kScrollLock},
    {"Semicolon", hid::kSemicolon},
    {"ShiftLeft", hid::kLeftShift},
    {"ShiftRight", hid::kRightShift},
    {"Slash", hid::kSlash},
    {"Space", hid::kSpace},
    {"Tab", hid::kTab},
};

constexpr bool names_sorted() {
  for (std::size_t i = 1; i < std::size(kCodeNames); ++i) {
    // The comparison is strict, so a name listed twice fails the build as well as one out of
    // order.
    if (!(kCodeNames[i - 1].name < kCodeNames[i].name)) return false;
  }
  return true;
}
static_assert(names_sorted(), "kCodeNames must stay sorted for the binary search");

// "1".."9" then "0" run in usage order from `first_one`.
std::optional<std::uint16_t> digit_usage(char d, std::uint16_t first_one) {
  if (d < '0' || d > '9') return std::nullopt;
  // 0 comes after 9 in usage order, not before 1: "Digit0" gives 0x1E + 9 = 0x27, and "Numpad3"
  // gives 0x59 + 2 = 0x5B.
  return static_cast<std::uint16_t>(d == '0' ? first_one + 9 : first_one + (d - '1'));
}

}  // namespace

std::optional<std::uint16_t> usage_of_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<std::uint16_t>(hid::kA + (code[3] - 'A'));
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit") return digit_usage(code[5], hid::k1);
  // The exact length lets longer names such as "NumpadAdd" pass on to the table.
  if (code.size() == 7 && code.substr(0, 6) == "Numpad") return digit_usage(code[6], hid::kKp1);
  // No table name of two or three characters starts with F, so this branch can reject a bad number
  // without looking further.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < code.size(); ++i) {
      if (code[i] < '0' || code[i] > '9') return std::nullopt;
      n = n * 10 + (code[i] - '0');
    }
    // A leading zero is refused so that "F01" does not become a second name for F1. "F12" gives
    // 0x3A + 12 - 1 = 0x45.
    if (n >= 1 && n <= 12 && code[1] != '0') return static_cast<std::uint16_t>(hid::kF1 + n - 1);
    return std::nullopt;
  }
  const auto it =
      std::lower_bound(std::begin(kCodeNames), std::end(kCodeNames), code,
                       [](const CodeName& c, std::string_view n) { return c.name < n; });
  // lower_bound gives the first name not below the one asked for, so equality must still be
  // checked: "Help" would land on "Home".
  if (it != std::end(kCodeNames) && it->name == code) return it->usage;
  return std::nullopt;
}

std::optional<std::string> code_of_usage(std::uint16_t usage) {
  if (usage >= hid::kA && usage <= hid::kZ) {
    return "Key" + std::string(1, static_cast<char>('A' + (usage - hid::kA)));
  }
  // Undoes digit_usage: 0x27 is k1 + 9 and gives '0', while 0x5B is two past kKp1 and gives '3'.
  const auto digit = [](std::uint16_t first_one, std::uint16_t u) {
    return static_cast<char>(u == first_one + 9 ? '0' : '1' + (u - first_one));
  };
  if (usage >= hid::k1 && usage <= hid::k0) return "Digit" + std::string(1, digit(hid::k1, usage));
  if (usage >= hid::kKp1 && usage <= hid::kKp0) {
    return "Numpad" + std::string(1, digit(hid::kKp1, usage));
  }
  if (usage >= hid::kF1 && usage <= hid::kF12) return "F" + std::to_string(usage - hid::kF1 + 1);
  // The table is ordered by name, so finding a usage takes a walk through it. Each usage is listed
  // once, which makes the answer unambiguous.
  for (const CodeName& c : kCodeNames) {
    if (c.usage == usage) return std::string(c.name);
  }
  return std::nullopt;
}

}  // namespace kazum::platform
