// The SDL key mapper: every press one key, the right code for each kind of key.
#include "platform/sdl/key_map.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kazum::sdl {
namespace {

using Kind = KeyAction::Kind;

KeyPress press(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
  return {sc, sym, mod, repeat};
}

struct Case {
  const char* name;
  KeyPress press;
  KeyAction want;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

constexpr KeyAction key(Key k) { return {Kind::kKey, k}; }
constexpr KeyAction ch(std::uint8_t c) { return key(Key::character(c)); }
constexpr KeyAction ext(std::uint8_t s) { return key(Key::extended(s)); }
constexpr KeyAction kText{Kind::kText, {}};
constexpr KeyAction kNothing{Kind::kNothing, {}};
constexpr KeyAction kFullscreen{Kind::kToggleFullscreen, {}};

const Case kCases[] = {
    {"Enter", press(SDL_SCANCODE_RETURN, SDLK_RETURN), ch(13)},
    {"KeypadEnter", press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM), ch(13)},
    {"Escape", press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), ch(27)},
    {"Backspace", press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), ch(8)},
    {"Tab", press(SDL_SCANCODE_TAB, SDLK_TAB), ch(9)},
    {"CtrlA", press(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), ch(1)},
    {"CtrlC", press(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL), ch(3)},
    {"CtrlShiftZ", press(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT), ch(26)},
    // A French layout: the key left of W is A, and Ctrl+A follows the layout, not the position.
    {"CtrlFollowsLayout", press(SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL), ch(1)},
    // A Cyrillic layout: no Latin letter on the key, so its position decides.
    {"CtrlOnCyrillicKey", press(SDL_SCANCODE_C, 0x0441, KMOD_LCTRL), ch(3)},
    {"CtrlRightBracket", press(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL), ch(29)},
    {"CtrlEnter", press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), ch(10)},
    {"Left", press(SDL_SCANCODE_LEFT, SDLK_LEFT), ext(scan::kLeft)},
    {"Right", press(SDL_SCANCODE_RIGHT, SDLK_RIGHT), ext(scan::kRight)},
    {"Up", press(SDL_SCANCODE_UP, SDLK_UP), ext(scan::kUp)},
    {"Down", press(SDL_SCANCODE_DOWN, SDLK_DOWN), ext(scan::kDown)},
    {"Home", press(SDL_SCANCODE_HOME, SDLK_HOME), ext(scan::kHome)},
    {"End", press(SDL_SCANCODE_END, SDLK_END), ext(scan::kEnd)},
    {"PageUp", press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), ext(scan::kPageUp)},
    {"PageDown", press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), ext(scan::kPageDown)},
    {"Insert", press(SDL_SCANCODE_INSERT, SDLK_INSERT), ext(scan::kInsert)},
    {"Delete", press(SDL_SCANCODE_DELETE, SDLK_DELETE), ext(scan::kDelete)},
    {"CtrlLeft", press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), ext(scan::kCtrlLeft)},
    {"CtrlRight", press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_RCTRL), ext(scan::kCtrlRight)},
    {"CtrlEnd", press(SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL), ext(scan::kCtrlEnd)},
    {"F1", press(SDL_SCANCODE_F1, SDLK_F1), ext(59)},
    {"F5", press(SDL_SCANCODE_F5, SDLK_F5), ext(63)},
    {"F10", press(SDL_SCANCODE_F10, SDLK_F10), ext(68)},
    {"F11", press(SDL_SCANCODE_F11, SDLK_F11), ext(133)},
    {"F12", press(SDL_SCANCODE_F12, SDLK_F12), ext(134)},
    {"KeypadLeftNumLockOff", press(SDL_SCANCODE_KP_4, SDLK_KP_4), ext(scan::kLeft)},
    {"KeypadHomeNumLockOff", press(SDL_SCANCODE_KP_7, SDLK_KP_7), ext(scan::kHome)},
    {"KeypadInsertNumLockOff", press(SDL_SCANCODE_KP_0, SDLK_KP_0), ext(scan::kInsert)},
    {"KeypadDeleteNumLockOff", press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), ext(scan::kDelete)},
    {"KeypadCtrlEndNumLockOff", press(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_LCTRL), ext(scan::kCtrlEnd)},
    {"KeypadDigitNumLockOn", press(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM), kText},
    {"AltQ", press(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT), ext(16)},
    {"AltM", press(SDL_SCANCODE_M, SDLK_m, KMOD_LALT), ext(50)},
    {"AltA", press(SDL_SCANCODE_A, SDLK_a, KMOD_LALT | KMOD_LSHIFT), ext(30)},
    // Right Alt is AltGr on many layouts: it types characters.
    {"AltGrQ", press(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), kText},
    {"AltEnter", press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), kFullscreen},
    {"RightAltKeypadEnter", press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT), kFullscreen},
    {"AltEnterHeld", press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true), kNothing},
    {"CtrlPause", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), key(Key::break_key())},
    {"CtrlScrollLock", press(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KMOD_RCTRL), key(Key::break_key())},
    {"Pause", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE), kNothing},
    {"Letter", press(SDL_SCANCODE_Z, SDLK_z), kText},
    {"ShiftLetter", press(SDL_SCANCODE_Z, SDLK_z, KMOD_LSHIFT), kText},
    {"Digit", press(SDL_SCANCODE_0, SDLK_0), kText},
    {"Space", press(SDL_SCANCODE_SPACE, SDLK_SPACE), kText},
    {"Shift", press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), kText},
    {"HeldRight", press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, true), ext(scan::kRight)},
};

class MapKeyDown : public testing::TestWithParam<Case> {};

TEST_P(MapKeyDown, GivesTheConsoleKey) {
  const Case& c = GetParam();
  const KeyAction got = map_key_down(c.press);
  EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.want.kind));
  EXPECT_EQ(static_cast<int>(got.key.kind), static_cast<int>(c.want.key.kind));
  EXPECT_EQ(got.key.code, c.want.key.code);
}

INSTANTIATE_TEST_SUITE_P(Keys, MapKeyDown, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(MapText, TypedCharactersBecomeCodePage437) {
  EXPECT_EQ(map_text("a"), std::vector<Key>{Key::character('a')});
  EXPECT_EQ(map_text("Z1 "), (std::vector<Key>{Key::character('Z'), Key::character('1'), Key::character(' ')}));
  EXPECT_EQ(map_text("\xC3\xA9"), std::vector<Key>{Key::character(130)});      // é
  EXPECT_EQ(map_text("\xC3\xBC"), std::vector<Key>{Key::character(129)});      // ü
  EXPECT_EQ(map_text("\xC2\xBD"), std::vector<Key>{Key::character(171)});      // ½
  EXPECT_EQ(map_text("\xE2\x82\xAC"), std::vector<Key>{});                      // € has no code
  EXPECT_EQ(map_text("\xFF" "a"), std::vector<Key>{Key::character('a')});     // a stray byte is skipped
  EXPECT_EQ(map_text("\xE2\x82"), std::vector<Key>{});                          // a cut sequence too
}

// The events SDL sends for one press, in order, and the keys they must give in all.
TEST(KeyMapper, EveryPressGivesExactlyOneKey) {
  KeyMapper m;
  std::vector<Key> queue;
  const auto down = [&](KeyPress p) {
    const KeyAction a = m.key_down(p);
    if (a.kind == Kind::kKey) queue.push_back(a.key);
  };
  const auto text = [&](const char* utf8) {
    for (Key k : m.text(utf8)) queue.push_back(k);
  };

  // A letter: its key event gives nothing, its text event the character.
  down(press(SDL_SCANCODE_Z, SDLK_z));
  text("z");
  m.key_up();
  // Alt+Q: the key event gives the extended key; the "q" text the system still sends is hidden.
  down(press(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT));
  text("q");
  m.key_up();
  // A keypad digit with Num Lock on: text only.
  down(press(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM));
  text("1");
  // Held: repeated key events each with their text.
  down(press(SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, true));
  text("1");
  m.key_up();
  // Enter, then text that belongs to no key event (an input method): passed on.
  down(press(SDL_SCANCODE_RETURN, SDLK_RETURN));
  m.key_up();
  text("\xC3\xA9");

  EXPECT_EQ(queue, (std::vector<Key>{Key::character('z'), Key::extended(16), Key::character('1'),
                                     Key::character('1'), Key::character(13), Key::character(130)}));
}

}  // namespace
}  // namespace kazum::sdl
