// The browser's key events through the shared key table: the same keys as the desktop's for the
// same presses, and which events the page keeps from the browser.
#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kazum::web {
namespace {

struct Case {
  const char* name;
  BrowserKey key;
  std::vector<Key> keys;
  bool taken;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

BrowserKey k(const char* code, const char* key) { return {code, key}; }
BrowserKey ctrl(BrowserKey b) {
  b.ctrl = true;
  return b;
}
BrowserKey shift(BrowserKey b) {
  b.shift = true;
  return b;
}
BrowserKey alt(BrowserKey b) {
  b.left_alt = true;
  return b;
}
BrowserKey altgr(BrowserKey b) {
  b.right_alt = true;
  return b;
}
BrowserKey numlock(BrowserKey b) {
  b.num_lock = true;
  return b;
}

const Key kLeft = Key::extended(scan::kLeft);

const Case kCases[] = {
    {"Letter", k("KeyZ", "z"), {Key::character('z')}, true},
    {"ShiftLetter", shift(k("KeyZ", "Z")), {Key::character('Z')}, true},
    {"Space", k("Space", " "), {Key::character(' ')}, true},
    {"Digit", k("Digit0", "0"), {Key::character('0')}, true},
    {"Accented", k("Digit2", "\xC3\xA9"), {Key::character(130)}, true},  // é on a French 2
    // A layout whose letters code page 437 lacks plays with the US layout's keys.
    {"CyrillicLetter", k("KeyZ", "\xD1\x8F"), {Key::character('z')}, true},          // я
    {"CyrillicShifted", shift(k("KeyX", "\xD0\xA7")), {Key::character('X')}, true},  // Ч
    {"NoCodeForIt", k("KeyE", "\xE2\x82\xAC"), {Key::character('e')}, true},         // €
    {"NoCodeForItWithAltGr", altgr(k("KeyE", "\xE2\x82\xAC")), {}, false},           // AltGr+E
    {"DeadKey", k("BracketLeft", "Dead"), {}, false},
    {"Enter", k("Enter", "Enter"), {Key::character(13)}, true},
    {"Escape", k("Escape", "Escape"), {Key::character(27)}, true},
    {"Backspace", k("Backspace", "Backspace"), {Key::character(8)}, true},
    {"Tab", k("Tab", "Tab"), {Key::character(9)}, true},
    {"Left", k("ArrowLeft", "ArrowLeft"), {kLeft}, true},
    {"CtrlLeft", ctrl(k("ArrowLeft", "ArrowLeft")), {Key::extended(scan::kCtrlLeft)}, true},
    {"F1", k("F1", "F1"), {Key::extended(scan::kF1)}, true},
    {"F10", k("F10", "F10"), {Key::extended(scan::kF10)}, true},
    {"CtrlC", ctrl(k("KeyC", "c")), {Key::character(3)}, true},
    {"CtrlShiftC", ctrl(shift(k("KeyC", "C"))), {Key::character(3)}, true},
    // A French layout: Ctrl+A follows the layout's letter, not the key's place.
    {"CtrlFollowsLayout", ctrl(k("KeyQ", "a")), {Key::character(1)}, true},
    {"CtrlOnCyrillicKey", ctrl(k("KeyC", "\xD1\x81")), {Key::character(3)}, true},
    {"AltQ", alt(k("KeyQ", "q")), {Key::extended(16)}, true},
    {"AltGrTypes", altgr(k("KeyQ", "@")), {Key::character('@')}, true},
    // The keypad follows what the key types, whatever the reported Num Lock state says.
    {"KeypadDigit", k("Numpad4", "4"), {Key::character('4')}, true},
    {"KeypadMovement", numlock(k("Numpad4", "ArrowLeft")), {kLeft}, true},
    {"KeypadPoint", k("NumpadDecimal", "."), {Key::character('.')}, true},
    {"KeypadDelete", numlock(k("NumpadDecimal", "Delete")), {Key::extended(scan::kDelete)}, true},
    {"KeypadFive", numlock(k("Numpad5", "Clear")), {}, true},
    {"LoneShift", shift(k("ShiftLeft", "Shift")), {}, false},
    {"LoneControl", ctrl(k("ControlLeft", "Control")), {}, false},
    // The browser's own keys.
    {"F5", k("F5", "F5"), {}, false},
    {"F11", k("F11", "F11"), {}, false},
    {"F12", k("F12", "F12"), {}, false},
    {"DevTools", ctrl(shift(k("KeyI", "I"))), {}, false},
    {"CtrlI", ctrl(k("KeyI", "i")), {Key::character(9)}, true},
    {"UnknownCode", k("Lang1", "HangulMode"), {}, false},
};

class WebKeyDown : public testing::TestWithParam<Case> {};

TEST_P(WebKeyDown, GivesTheDesktopsKeys) {
  const Case& c = GetParam();
  platform::KeyMapper mapper;
  const WebKeyResult r = key_down(mapper, c.key, ScreenReads::kTypedLine);
  EXPECT_EQ(r.keys, c.keys);
  EXPECT_EQ(r.taken, c.taken);
  EXPECT_FALSE(r.toggle_fullscreen);
  EXPECT_FALSE(r.toggle_scaling);
}

INSTANTIATE_TEST_SUITE_P(Keys, WebKeyDown, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

BrowserKey meta(BrowserKey b) {
  b.meta = true;
  return b;
}

// Which keys the page leaves to the browser, by what the screen reads.
struct BrowserCase {
  const char* name;
  BrowserKey key;
  ScreenReads reads;
  bool taken;
  friend void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }
};

constexpr ScreenReads kUnknown = ScreenReads::kNothing;  // no notice yet
constexpr ScreenReads kLine = ScreenReads::kTypedLine;
constexpr ScreenReads kOther = ScreenReads::kFight;  // a screen of single keys

const BrowserCase kBrowserCases[] = {
    // Meta combinations are the system's and the browser's, untyped, on every screen.
    {"MetaR", meta(k("KeyR", "r")), kLine, false},
    {"MetaC", meta(k("KeyC", "c")), kUnknown, false},
    {"MetaLeft", meta(k("ArrowLeft", "ArrowLeft")), kOther, false},
    {"LoneMeta", meta(k("MetaLeft", "Meta")), kOther, false},
    // The zoom keys and back and forward, on every screen.
    {"CtrlPlus", ctrl(shift(k("Equal", "+"))), kLine, false},
    {"CtrlEqual", ctrl(k("Equal", "=")), kLine, false},
    {"CtrlMinus", ctrl(k("Minus", "-")), kLine, false},
    {"CtrlZero", ctrl(k("Digit0", "0")), kLine, false},
    {"CtrlKeypadPlus", ctrl(k("NumpadAdd", "+")), kLine, false},
    {"CtrlKeypadMinus", ctrl(k("NumpadSubtract", "-")), kOther, false},
    {"AltLeft", alt(k("ArrowLeft", "ArrowLeft")), kLine, false},
    {"AltRight", alt(k("ArrowRight", "ArrowRight")), kOther, false},
    // Ctrl+letters only redraw where the screen is no typed line.
    {"CtrlRElsewhere", ctrl(k("KeyR", "r")), kOther, false},
    {"CtrlLElsewhere", ctrl(k("KeyL", "l")), kOther, false},
    {"CtrlFElsewhere", ctrl(k("KeyF", "f")), kOther, false},
    {"CtrlRUnknown", ctrl(k("KeyR", "r")), kUnknown, false},
    {"CtrlShiftTUnknown", ctrl(shift(k("KeyT", "T"))), kUnknown, false},
    // Reload, the address bar, find, new tabs and windows, closing one: the browser's in the
    // typed line too (the line's Insert, next word and end have their own keys).
    {"CtrlRInTheLine", ctrl(k("KeyR", "r")), kLine, false},
    {"CtrlLInTheLine", ctrl(k("KeyL", "l")), kLine, false},
    {"CtrlFInTheLine", ctrl(k("KeyF", "f")), kLine, false},
    {"CtrlTInTheLine", ctrl(k("KeyT", "t")), kLine, false},
    {"CtrlWInTheLine", ctrl(k("KeyW", "w")), kLine, false},
    {"CtrlNInTheLine", ctrl(k("KeyN", "n")), kLine, false},
    {"CtrlBInTheLine", ctrl(k("KeyB", "b")), kLine, true},  // the word before: the line's
    // The address bar and the browser's menu, on every screen.
    {"AltDInTheLine", alt(k("KeyD", "d")), kLine, false},
    {"AltFInTheLine", alt(k("KeyF", "f")), kLine, false},
    {"AltDElsewhere", alt(k("KeyD", "d")), kOther, false},
    {"AltFUnknown", alt(k("KeyF", "f")), kUnknown, false},
    {"AltQStays", alt(k("KeyQ", "q")), kLine, true},
    {"CtrlCInTheLine", ctrl(k("KeyC", "c")), kLine, true},  // *Break*
    {"CtrlCUnknown", ctrl(k("KeyC", "c")), kUnknown, true},
    {"CtrlCElsewhere", ctrl(k("KeyC", "c")), kOther, false},
    // What changes a screen stays the game's.
    {"CtrlLeftArrow", ctrl(k("ArrowLeft", "ArrowLeft")), kUnknown, true},
    {"CtrlBreak", ctrl(k("Pause", "Pause")), kOther, true},
    {"FightLetter", k("KeyX", "x"), kOther, true},
    {"FightArrow", k("ArrowLeft", "ArrowLeft"), kOther, true},
    {"AltEnter", alt(k("Enter", "Enter")), kOther, true},
    {"AltS", alt(k("KeyS", "s")), kLine, true},
    {"AltGrTypes", altgr(k("KeyQ", "@")), kOther, true},
};

class WebBrowserKeys : public testing::TestWithParam<BrowserCase> {};

TEST_P(WebBrowserKeys, LeavesTheBrowserWhatOnlyRedraws) {
  const BrowserCase& c = GetParam();
  platform::KeyMapper mapper;
  const WebKeyResult r = key_down(mapper, c.key, c.reads);
  EXPECT_EQ(r.taken, c.taken);
  if (!c.taken) {
    EXPECT_TRUE(r.keys.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, WebBrowserKeys, testing::ValuesIn(kBrowserCases),
                         [](const testing::TestParamInfo<BrowserCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(WebKeyDown, AltEnterSwitchesFullScreenOncePerPress) {
  platform::KeyMapper mapper;
  const WebKeyResult first = key_down(mapper, alt(k("Enter", "Enter")));
  EXPECT_TRUE(first.toggle_fullscreen);
  EXPECT_TRUE(first.taken);
  EXPECT_TRUE(first.keys.empty());
  BrowserKey held = alt(k("Enter", "Enter"));
  held.repeat = true;
  const WebKeyResult again = key_down(mapper, held);
  EXPECT_FALSE(again.toggle_fullscreen);
  EXPECT_TRUE(again.taken);  // still kept from the browser
  EXPECT_TRUE(key_down(mapper, altgr(k("NumpadEnter", "Enter"))).toggle_fullscreen);
}

TEST(WebKeyDown, AltSSwitchesTheScaling) {
  platform::KeyMapper mapper;
  const WebKeyResult r = key_down(mapper, alt(k("KeyS", "s")));
  EXPECT_TRUE(r.toggle_scaling);
  EXPECT_TRUE(r.taken);
  EXPECT_TRUE(r.keys.empty());
  EXPECT_FALSE(key_down(mapper, altgr(k("KeyS", "s"))).toggle_scaling);  // AltGr types
}

// A key that gave a key of its own hides nothing of the next press.
TEST(WebKeyDown, EachPressStandsAlone) {
  platform::KeyMapper mapper;
  EXPECT_EQ(key_down(mapper, alt(k("KeyQ", "q"))).keys, std::vector<Key>{Key::extended(16)});
  EXPECT_EQ(key_down(mapper, k("KeyQ", "q")).keys, std::vector<Key>{Key::character('q')});
}

// What the page is told to do with each keydown, repeats of the browser's own included.
TEST(KeyAnswer, TellsThePageWhatToDo) {
  struct AnswerCase {
    BrowserKey key;
    bool repeat;
    KeyAnswer answer;
  };
  const AnswerCase cases[] = {
      {k("KeyX", "x"), false, KeyAnswer::kTaken},
      {k("KeyX", "x"), true, KeyAnswer::kTaken},
      {k("F5", "F5"), false, KeyAnswer::kBrowser},
      {ctrl(k("Equal", "=")), true, KeyAnswer::kBrowser},
      {alt(k("Enter", "Enter")), false, KeyAnswer::kToggleFullscreen},
      {alt(k("Enter", "Enter")), true, KeyAnswer::kTaken},  // a held Alt+Enter switches once
      {alt(k("KeyS", "s")), false, KeyAnswer::kScalingChanged},
      {alt(k("KeyS", "s")), true, KeyAnswer::kTaken},
  };
  for (const AnswerCase& c : cases) {
    platform::KeyMapper mapper;
    BrowserKey key = c.key;
    key.repeat = c.repeat;
    EXPECT_EQ(key_answer(key_down(mapper, key), c.repeat), c.answer) << c.key.code << c.repeat;
  }
}

TEST(TypedText, OneCharacterOnly) {
  EXPECT_EQ(typed_text("a"), "a");
  EXPECT_EQ(typed_text("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(typed_text("Enter"), "");
  EXPECT_EQ(typed_text(""), "");
  EXPECT_EQ(typed_text("\xC3"), "");
}

}  // namespace
}  // namespace kazum::web
