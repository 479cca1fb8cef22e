// The gamepads' rules: who plays which player, and the keys each press gives on each screen.
#include "platform/input/gamepad_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kazum::platform {
namespace {

using namespace std::chrono_literals;
using In = PadInput;
using SR = ScreenReads;

constexpr Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }
constexpr Key kLeft = Key::extended(scan::kLeft);
constexpr Key kRight = Key::extended(scan::kRight);
constexpr Key kEnter = Key::character(13);
constexpr Key kEscape = Key::character(27);
constexpr Key kBackspace = Key::character(8);

std::string shown(const std::vector<Key>& keys) {
  std::string s;
  for (Key k : keys) {
    if (!s.empty()) s += ' ';
    if (k.kind == Key::Kind::kExtended) {
      s += "ext" + std::to_string(k.code);
    } else if (k.code >= 32 && k.code < 127) {
      s += std::string("'") + static_cast<char>(k.code) + "'";
    } else {
      s += "char" + std::to_string(k.code);
    }
  }
  return s;
}

struct GamepadsTest : testing::Test {
  KeyRepeater repeater{RepeatTiming{500ms, 50ms, true}};
  Gamepads pads{repeater};
  Nanos now{0};

  // Two pads plugged in; pad 10 presses first (player 1), then pad 20 (player 2).
  void two_players() {
    pads.connect(10);
    pads.connect(20);
    pads.screen_reads(SR::kAnyKey);
    pads.press(10, In::kA, now);
    pads.press(20, In::kA, now);
    pads.release(10, In::kA);
    pads.release(20, In::kA);
  }
};

// Each screen's meaning of each press, for the pad of player 1 (pad 10) and of player 2 (pad 20).
struct PressCase {
  SR screen;
  std::uint32_t pad;
  In input;
  std::vector<Key> keys;
};

TEST_F(GamepadsTest, EachScreenGivesItsKeys) {
  const std::vector<PressCase> cases = {
      // The fight: each pad its own player's keys; the stick walks as the D-pad does.
      {SR::kFight, 10, In::kLeft, {ch('z')}},
      {SR::kFight, 10, In::kRight, {ch('x')}},
      {SR::kFight, 10, In::kStickRight, {ch('x')}},
      {SR::kFight, 10, In::kA, {ch('c')}},
      {SR::kFight, 10, In::kB, {ch(' ')}},
      {SR::kFight, 20, In::kLeft, {kLeft}},
      {SR::kFight, 20, In::kStickLeft, {kLeft}},
      {SR::kFight, 20, In::kRight, {kRight}},
      {SR::kFight, 20, In::kA, {ch('0')}},
      {SR::kFight, 20, In::kB, {ch('1')}},
      {SR::kFight, 10, In::kStart, {}},
      {SR::kFight, 20, In::kUp, {}},
      // Colour pickers: the picking player's pad only.
      {SR::kColorPickerP1, 10, In::kRight, {kRight}},
      {SR::kColorPickerP1, 10, In::kStickLeft, {kLeft}},
      {SR::kColorPickerP1, 10, In::kA, {kEnter}},
      {SR::kColorPickerP1, 10, In::kStart, {kEnter}},
      {SR::kColorPickerP1, 20, In::kRight, {}},
      {SR::kColorPickerP1, 20, In::kA, {}},
      {SR::kColorPickerP2, 20, In::kLeft, {kLeft}},
      {SR::kColorPickerP2, 20, In::kA, {kEnter}},
      {SR::kColorPickerP2, 10, In::kLeft, {}},
      {SR::kColorPickerP2, 10, In::kB, {}},
      // Any key: every button but Guide gives a character the flash can show.
      {SR::kAnyKey, 10, In::kA, {ch('A')}},
      {SR::kAnyKey, 20, In::kB, {ch('B')}},
      {SR::kAnyKey, 10, In::kStart, {ch('+')}},
      {SR::kAnyKey, 10, In::kBack, {ch('-')}},
      {SR::kAnyKey, 10, In::kLeft, {ch('<')}},
      {SR::kAnyKey, 10, In::kGuide, {}},
      {SR::kAnyKey, 10, In::kStickLeft, {}},
      // Continue or quit.
      {SR::kContinueOrQuit, 10, In::kA, {kEnter}},
      {SR::kContinueOrQuit, 20, In::kStart, {kEnter}},
      {SR::kContinueOrQuit, 20, In::kBack, {kEscape}},
      {SR::kContinueOrQuit, 10, In::kB, {}},
      // The typed line, from either pad: its first press.
      {SR::kTypedLine, 10, In::kUp, {ch('1')}},
      {SR::kTypedLine, 20, In::kDown, {ch('6')}},
      {SR::kTypedLine, 20, In::kA, {kEnter}},
      {SR::kTypedLine, 10, In::kB, {kBackspace}},
      {SR::kTypedLine, 10, In::kLeft, {}},
      // Outside the game's screens pads do nothing.
      {SR::kKeySetup, 10, In::kA, {}},
      {SR::kNothing, 10, In::kA, {}},
  };
  two_players();
  for (const PressCase& c : cases) {
    pads.screen_reads(SR::kNothing);
    pads.screen_reads(c.screen);
    const std::vector<Key> got = pads.press(c.pad, c.input, now);
    pads.release(c.pad, c.input);
    EXPECT_EQ(shown(got), shown(c.keys))
        << screen_reads_name(c.screen) << ", pad " << c.pad << ", input " << int(c.input);
  }
}

TEST_F(GamepadsTest, PadsTakeTheFirstFreePlayerAtTheirFirstButton) {
  pads.connect(1);
  pads.connect(2);
  pads.connect(3);
  pads.screen_reads(SR::kFight);
  EXPECT_EQ(pads.press(2, In::kStickRight, now), std::vector<Key>{});  // a stick takes no player
  EXPECT_EQ(pads.player_of(2), std::nullopt);
  EXPECT_EQ(pads.press(2, In::kA, now), std::vector<Key>{ch('c')});  // and acts at once
  EXPECT_EQ(pads.player_of(2), 0);
  EXPECT_EQ(pads.press(1, In::kB, now), std::vector<Key>{ch('1')});
  EXPECT_EQ(pads.player_of(1), 1);
  EXPECT_EQ(pads.press(3, In::kA, now), std::vector<Key>{});  // both taken: no fight for it
  EXPECT_EQ(pads.player_of(3), std::nullopt);
  pads.screen_reads(SR::kAnyKey);
  EXPECT_EQ(pads.press(3, In::kX, now), std::vector<Key>{ch('X')});  // but the shared screens
  // Player 1's pad unplugged: player 1 is free, and the next pad to press takes it.
  pads.disconnect(2);
  EXPECT_EQ(pads.count(), 2u);
  pads.press(3, In::kY, now);
  EXPECT_EQ(pads.player_of(3), 0);
  pads.screen_reads(SR::kFight);
  EXPECT_EQ(pads.press(3, In::kA, now), std::vector<Key>{ch('c')});
}

TEST_F(GamepadsTest, APickerTakesAnyPadWhileItsPlayerHasNone) {
  pads.connect(1);
  pads.screen_reads(SR::kAnyKey);
  pads.press(1, In::kA, now);  // player 1
  pads.screen_reads(SR::kColorPickerP2);
  EXPECT_EQ(pads.press(1, In::kRight, now), std::vector<Key>{kRight});
  pads.connect(2);
  EXPECT_EQ(pads.press(2, In::kRight, now), std::vector<Key>{kRight});  // takes player 2
  EXPECT_EQ(pads.player_of(2), 1);
  EXPECT_EQ(pads.press(1, In::kLeft, now), std::vector<Key>{});  // now player 2 has a pad
}

TEST_F(GamepadsTest, TheTypedLineStepsFromOneToSixAndRound) {
  two_players();
  pads.screen_reads(SR::kTypedLine);
  std::vector<std::string> got;
  for (auto [pad, in] : std::vector<std::pair<std::uint32_t, In>>{{10, In::kUp},
                                                                  {10, In::kUp},
                                                                  {20, In::kDown},
                                                                  {20, In::kDown},
                                                                  {10, In::kUp},
                                                                  {10, In::kUp},
                                                                  {10, In::kUp},
                                                                  {10, In::kUp},
                                                                  {10, In::kUp},
                                                                  {10, In::kStickUp},
                                                                  {10, In::kB},
                                                                  {10, In::kUp}}) {
    got.push_back(shown(pads.press(pad, in, now)));
    pads.release(pad, in);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"'1'", "char8 '2'", "char8 '1'", "char8 '6'",
                                           "char8 '1'", "char8 '2'", "char8 '3'", "char8 '4'",
                                           "char8 '5'", "char8 '6'", "char8", "'1'"}));
  // A key typed on the keyboard ends the pads' number: the next press types a new digit.
  pads.keyboard_typed();
  EXPECT_EQ(shown(pads.press(10, In::kDown, now)), "'6'");
  // A new screen starts afresh too.
  pads.screen_reads(SR::kFight);
  pads.screen_reads(SR::kTypedLine);
  EXPECT_EQ(shown(pads.press(10, In::kUp, now)), "'1'");
}

TEST_F(GamepadsTest, HeldInputsRepeatUntilReleasedTheScreenChangesOrThePadGoes) {
  two_players();
  pads.screen_reads(SR::kFight);
  pads.press(10, In::kRight, now);
  pads.press(20, In::kLeft, now);
  // Both walk at once: after the delay, each repeats on its own.
  EXPECT_EQ(shown(repeater.take_due(now + 500ms)), shown({ch('x'), kLeft}));
  EXPECT_EQ(shown(repeater.take_due(now + 550ms)), shown({ch('x'), kLeft}));
  pads.release(10, In::kRight);
  EXPECT_EQ(shown(repeater.take_due(now + 600ms)), shown({kLeft}));
  pads.disconnect(20);  // unplugged while held
  EXPECT_FALSE(repeater.next_due().has_value());
  // A walk held into the next screen stops there.
  pads.press(10, In::kLeft, now);
  EXPECT_TRUE(repeater.next_due().has_value());
  pads.screen_reads(SR::kAnyKey);
  EXPECT_FALSE(repeater.next_due().has_value());
  // Enter in a picker and the typed line's steps never repeat.
  pads.screen_reads(SR::kColorPickerP1);
  pads.press(10, In::kA, now);
  EXPECT_FALSE(repeater.next_due().has_value());
  pads.screen_reads(SR::kTypedLine);
  pads.press(10, In::kUp, now);
  EXPECT_FALSE(repeater.next_due().has_value());
}

TEST_F(GamepadsTest, TheStickPushesPastHalfWayAndLetsGoBelowAQuarter) {
  two_players();
  pads.screen_reads(SR::kFight);
  EXPECT_EQ(shown(pads.axis(10, PadAxis::kLeftX, 16000, now)), "");
  EXPECT_EQ(shown(pads.axis(10, PadAxis::kLeftX, 20000, now)), "'x'");
  EXPECT_EQ(shown(pads.axis(10, PadAxis::kLeftX, 30000, now)), "");  // still the same push
  EXPECT_EQ(shown(pads.axis(10, PadAxis::kLeftX, 9000, now)), "");   // not let go yet
  EXPECT_TRUE(repeater.next_due().has_value());
  EXPECT_EQ(shown(pads.axis(10, PadAxis::kLeftX, 8000, now)), "");
  EXPECT_FALSE(repeater.next_due().has_value());
  // Straight across to the other side: one let go, one push.
  pads.axis(10, PadAxis::kLeftX, 32767, now);
  EXPECT_EQ(shown(pads.axis(10, PadAxis::kLeftX, -32768, now)), "'z'");
  EXPECT_EQ(shown(repeater.take_due(now + 500ms)), "'z'");
  pads.screen_reads(SR::kTypedLine);
  EXPECT_EQ(shown(pads.axis(20, PadAxis::kLeftY, -20000, now)), "'1'");  // up
  EXPECT_EQ(shown(pads.axis(42, PadAxis::kLeftY, -20000, now)), "");     // no such pad
}

}  // namespace
}  // namespace kazum::platform
