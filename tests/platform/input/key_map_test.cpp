// The shared key table: every press one key, the right code for each kind of key.
#include "platform/input/key_map.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kazum::platform {
namespace {

using Kind = KeyAction::Kind;

// The physical key of a letter on a US keyboard.
constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(hid::kA + (c - 'a')); }

KeyPress press(std::uint16_t usage, char32_t layout_char, std::uint8_t mods = 0,
               bool repeat = false) {
  return {usage, layout_char, mods, repeat};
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
    {"Enter", press(hid::kEnter, 0), ch(13)},
    {"KeypadEnter", press(hid::kKpEnter, 0, mod::kNumLock), ch(13)},
    {"Escape", press(hid::kEscape, 0), ch(27)},
    {"Backspace", press(hid::kBackspace, 0), ch(8)},
    {"Tab", press(hid::kTab, 0), ch(9)},
    {"CtrlA", press(letter('a'), U'a', mod::kCtrl), ch(1)},
    {"CtrlC", press(letter('c'), U'c', mod::kCtrl), ch(3)},
    {"CtrlShiftZ", press(letter('z'), U'z', mod::kCtrl | mod::kShift), ch(26)},
    // A French layout: the key left of W is A, and Ctrl+A follows the layout, not the position.
    {"CtrlFollowsLayout", press(letter('q'), U'a', mod::kCtrl), ch(1)},
    // A Cyrillic layout: no Latin letter on the key, so its position decides.
    {"CtrlOnCyrillicKey", press(letter('c'), 0x0441, mod::kCtrl), ch(3)},
    {"CtrlRightBracket", press(hid::kRightBracket, U']', mod::kCtrl), ch(29)},
    {"CtrlSix", press(hid::k1 + 5, U'6', mod::kCtrl), ch(30)},
    {"CtrlMinus", press(hid::kMinus, U'-', mod::kCtrl | mod::kShift), ch(31)},
    {"CtrlSpace", press(hid::kSpace, U' ', mod::kCtrl), ch(32)},
    // A digit where a layout puts one on a letter key: Ctrl with it is no control letter.
    {"CtrlDigitOnLetterKey", press(letter('q'), U'1', mod::kCtrl), kText},
    {"CtrlEnter", press(hid::kEnter, 0, mod::kCtrl), ch(10)},
    {"Left", press(hid::kLeft, 0), ext(scan::kLeft)},
    {"Right", press(hid::kRight, 0), ext(scan::kRight)},
    {"Up", press(hid::kUp, 0), ext(scan::kUp)},
    {"Down", press(hid::kDown, 0), ext(scan::kDown)},
    {"Home", press(hid::kHome, 0), ext(scan::kHome)},
    {"End", press(hid::kEnd, 0), ext(scan::kEnd)},
    {"PageUp", press(hid::kPageUp, 0), ext(scan::kPageUp)},
    {"PageDown", press(hid::kPageDown, 0), ext(scan::kPageDown)},
    {"Insert", press(hid::kInsert, 0), ext(scan::kInsert)},
    {"Delete", press(hid::kDelete, 0), ext(scan::kDelete)},
    {"CtrlLeft", press(hid::kLeft, 0, mod::kCtrl), ext(scan::kCtrlLeft)},
    {"CtrlRight", press(hid::kRight, 0, mod::kCtrl), ext(scan::kCtrlRight)},
    {"CtrlEnd", press(hid::kEnd, 0, mod::kCtrl), ext(scan::kCtrlEnd)},
    {"F1", press(hid::kF1, 0), ext(59)},
    {"F5", press(hid::kF1 + 4, 0), ext(63)},
    {"F10", press(hid::kF1 + 9, 0), ext(68)},
    {"F11", press(hid::kF1 + 10, 0), ext(133)},
    {"F12", press(hid::kF1 + 11, 0), ext(134)},
    {"KeypadLeftNumLockOff", press(hid::kKp4, 0), ext(scan::kLeft)},
    {"KeypadHomeNumLockOff", press(hid::kKp7, 0), ext(scan::kHome)},
    {"KeypadInsertNumLockOff", press(hid::kKp0, 0), ext(scan::kInsert)},
    {"KeypadDeleteNumLockOff", press(hid::kKpPeriod, 0), ext(scan::kDelete)},
    {"KeypadCtrlEndNumLockOff", press(hid::kKp1, 0, mod::kCtrl), ext(scan::kCtrlEnd)},
    {"KeypadDigitNumLockOn", press(hid::kKp1, 0, mod::kNumLock), kText},
    {"AltQ", press(letter('q'), U'q', mod::kLeftAlt), ext(16)},
    {"AltM", press(letter('m'), U'm', mod::kLeftAlt), ext(50)},
    {"AltA", press(letter('a'), U'a', mod::kLeftAlt | mod::kShift), ext(30)},
    // Right Alt is AltGr on many layouts: it types characters.
    {"AltGrQ", press(letter('q'), U'q', mod::kRightAlt), kText},
    {"AltEnter", press(hid::kEnter, 0, mod::kLeftAlt), kFullscreen},
    {"RightAltKeypadEnter", press(hid::kKpEnter, 0, mod::kRightAlt), kFullscreen},
    {"AltEnterHeld", press(hid::kEnter, 0, mod::kLeftAlt, true), kNothing},
    // Alt+S switches the scaling, by the layout's letter; Alt+S held switches it once.
    {"AltS", press(letter('s'), U's', mod::kLeftAlt),
     KeyAction{KeyAction::Kind::kToggleScaling, {}}},
    {"AltSCyrillic", press(letter('s'), U'\u044B', mod::kLeftAlt),
     KeyAction{KeyAction::Kind::kToggleScaling, {}}},
    {"AltSHeld", press(letter('s'), U's', mod::kLeftAlt, true), kNothing},
    {"AltGrS", press(letter('s'), U's', mod::kRightAlt), kText},
    {"CtrlPause", press(hid::kPause, 0, mod::kCtrl), key(Key::break_key())},
    {"CtrlScrollLock", press(hid::kScrollLock, 0, mod::kCtrl), key(Key::break_key())},
    {"Pause", press(hid::kPause, 0), kNothing},
    {"Letter", press(letter('z'), U'z'), kText},
    {"ShiftLetter", press(letter('z'), U'z', mod::kShift), kText},
    {"Digit", press(hid::k0, U'0'), kText},
    {"Space", press(hid::kSpace, U' '), kText},
    {"Shift", press(hid::kLeftShift, 0, mod::kShift), kText},
    {"HeldRight", press(hid::kRight, 0, 0, true), ext(scan::kRight)},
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
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

TEST(MapText, TypedCharactersBecomeCodePage437) {
  EXPECT_EQ(map_text("a"), std::vector<Key>{Key::character('a')});
  EXPECT_EQ(map_text("Z1 "),
            (std::vector<Key>{Key::character('Z'), Key::character('1'), Key::character(' ')}));
  EXPECT_EQ(map_text("\xC3\xA9"), std::vector<Key>{Key::character(130)});  // é
  EXPECT_EQ(map_text("\xC3\xBC"), std::vector<Key>{Key::character(129)});  // ü
  EXPECT_EQ(map_text("\xC2\xBD"), std::vector<Key>{Key::character(171)});  // ½
  EXPECT_EQ(map_text("\xE2\x82\xAC"), std::vector<Key>{});                 // € has no code
  EXPECT_EQ(map_text("\xFF"
                     "a"),
            std::vector<Key>{Key::character('a')});     // a stray byte is skipped
  EXPECT_EQ(map_text("\xE2\x82"), std::vector<Key>{});  // a cut sequence too
  EXPECT_EQ(map_text("\xE0\x81\x81"
                     "b"),
            std::vector<Key>{Key::character('b')});  // an overlong 'A' too
}

// The events a port sees for one press, in order, and the keys they must give in all.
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
  down(press(letter('z'), U'z'));
  text("z");
  m.key_up();
  // Alt+Q: the key event gives the extended key; the "q" text the system still sends is hidden.
  down(press(letter('q'), U'q', mod::kLeftAlt));
  text("q");
  m.key_up();
  // A keypad digit with Num Lock on: text only.
  down(press(hid::kKp1, 0, mod::kNumLock));
  text("1");
  // Held: repeated key events each with their text.
  down(press(hid::kKp1, 0, mod::kNumLock, true));
  text("1");
  m.key_up();
  // Enter, then text that belongs to no key event (an input method): passed on.
  down(press(hid::kEnter, 0));
  m.key_up();
  text("\xC3\xA9");

  EXPECT_EQ(queue,
            (std::vector<Key>{Key::character('z'), Key::extended(16), Key::character('1'),
                              Key::character('1'), Key::character(13), Key::character(130)}));
}

// Layouts whose characters code page 437 lacks type the US layout's character of the same key;
// characters it has stay as the layout types them.
TEST(KeyMapper, KeysWithoutACodePage437CharacterTypeTheirUsLayoutCharacter) {
  struct Typed {
    const char* name;
    KeyPress press;
    const char* utf8;
    std::vector<Key> keys;
  };
  const auto ch = [](char c) {
    return std::vector<Key>{Key::character(static_cast<std::uint8_t>(c))};
  };
  const Typed cases[] = {
      // Russian: the keys of Z, X and C type я, ч, с.
      {"CyrillicZ", press(letter('z'), U'\u044F'), "\xD1\x8F", ch('z')},
      {"CyrillicX", press(letter('x'), U'\u0447'), "\xD1\x87", ch('x')},
      {"CyrillicShiftC", press(letter('c'), U'\u0441', mod::kShift), "\xD0\xA1", ch('C')},
      {"CyrillicPeriodKey", press(hid::kSlash, U'.'), ".", ch('.')},  // its own character
      {"CyrillicComma", press(hid::kPeriod, U'\u044E'), "\xD1\x8E",
       ch('.')},  // ю on the US period key
      {"CyrillicShiftSemicolon", press(hid::kSemicolon, U'\u0436', mod::kShift), "\xD0\x96",
       ch(':')},
      // Greek: α is in code page 437 and stays; ω is not and becomes the key's v.
      {"GreekAlpha", press(letter('a'), U'\u03B1'), "\xCE\xB1", {Key::character(224)}},
      {"GreekOmega", press(letter('v'), U'\u03C9'), "\xCF\x89", ch('v')},
      // French: the layout's own characters, é included.
      {"FrenchZ", press(letter('w'), U'z'), "z", ch('z')},
      {"FrenchE", press(hid::k1 + 1, U'\u00E9'), "\xC3\xA9", {Key::character(130)}},
      // AltGr+E types the euro sign, which code page 437 lacks: nothing, not an e.
      {"FrenchAltGrE", press(letter('e'), U'e', mod::kRightAlt), "\xE2\x82\xAC", {}},
      // A key with no US character (a keypad key with Num Lock off is not text) gives nothing.
      {"UnknownKey", press(0, U'\u044F'), "\xD1\x8F", {}},
  };
  for (const Typed& c : cases) {
    KeyMapper m;
    ASSERT_EQ(m.key_down(c.press).kind, Kind::kText) << c.name;
    EXPECT_EQ(m.text(c.utf8), c.keys) << c.name;
    m.key_up();
  }
  // One press falls back once; text that no press brought (an input method) not at all.
  KeyMapper m;
  m.key_down(press(letter('z'), U'\u044F'));
  EXPECT_EQ(m.text("\xD1\x8F"), ch('z'));
  EXPECT_EQ(m.text("\xD1\x8F"), std::vector<Key>{});
  m.key_up();
  EXPECT_EQ(m.text("\xD1\x8F"), std::vector<Key>{});
  EXPECT_EQ(us_layout_char(hid::k1, true), '!');
  EXPECT_EQ(us_layout_char(hid::k0, false), '0');
  EXPECT_EQ(us_layout_char(hid::kGrave, true), '~');
  EXPECT_EQ(us_layout_char(hid::kEnter, false), std::nullopt);
  EXPECT_EQ(us_layout_char(hid::kKp1, false), std::nullopt);
}

// The browser's KeyboardEvent.code names reach the same physical keys as SDL's scancodes.
}  // namespace
}  // namespace kazum::platform
