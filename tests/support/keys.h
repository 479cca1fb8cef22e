// Named keys for scripting the headless keyboard: the extended keys by their scan codes, the
// ordinary keys the screens and the line editor tell apart, and ch() for any other character.
#pragma once

#include <cstdint>
#include <ostream>

#include "console/key_queue.h"

namespace kazum {

// "char 13", "extended 75", "break": for failure messages and test names.
inline void PrintTo(const Key& k, std::ostream* os) {
  switch (k.kind) {
    case Key::Kind::kChar: *os << "char " << int{k.code}; return;
    case Key::Kind::kExtended: *os << "extended " << int{k.code}; return;
    case Key::Kind::kBreak: *os << "break"; return;
  }
}

}  // namespace kazum

namespace kazum::test {

inline constexpr Key kLeft = Key::extended(scan::kLeft);
inline constexpr Key kRight = Key::extended(scan::kRight);
inline constexpr Key kUp = Key::extended(scan::kUp);
inline constexpr Key kDown = Key::extended(scan::kDown);
inline constexpr Key kHome = Key::extended(scan::kHome);
inline constexpr Key kEnd = Key::extended(scan::kEnd);
inline constexpr Key kInsert = Key::extended(scan::kInsert);
inline constexpr Key kDelete = Key::extended(scan::kDelete);
inline constexpr Key kCtrlLeft = Key::extended(scan::kCtrlLeft);
inline constexpr Key kCtrlRight = Key::extended(scan::kCtrlRight);
inline constexpr Key kCtrlEnd = Key::extended(scan::kCtrlEnd);
inline constexpr Key kF1 = Key::extended(scan::kF1);

inline constexpr Key kCtrlC = Key::character(3);
inline constexpr Key kBackspace = Key::character(8);
inline constexpr Key kTab = Key::character(9);
inline constexpr Key kEnter = Key::character(13);
inline constexpr Key kEscape = Key::character(27);

inline constexpr Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }

}  // namespace kazum::test
