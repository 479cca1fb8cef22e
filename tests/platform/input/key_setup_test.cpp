// The fight keys players set: the key-setup screen on the headless console, read back from the
// screen, and the rules that make bound keys act in the fight.
#include "platform/input/key_setup.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/headless/headless_port.h"
#include "platform/input/fight_keys.h"
#include "platform/input/key_map.h"
#include "support/screen_reader.h"

namespace kazum::platform {
namespace {

using test::ScreenReader;
using Keys = std::array<std::uint16_t, kFightActions>;

constexpr std::uint16_t letter(char c) { return static_cast<std::uint16_t>(hid::kA + (c - 'a')); }

// Physical presses from a script: each one arrives with a key in the console's queue, as a port
// sends them while the screen reads kKeySetup.
struct ScriptedPresses : PhysicalKeys {
  std::deque<PhysicalPress> script;
  std::optional<PhysicalPress> last;
  std::optional<PhysicalPress> take_press() override { return std::exchange(last, std::nullopt); }
};

struct KeySetupTest : testing::Test {
  HeadlessPort port;
  Console con{port};
  ScriptedPresses presses;
  std::vector<std::string> screens;  // the asking rows of each screen the setup waited on

  KeySetupTest() {
    port.key_source = [this]() -> std::optional<Key> {
      screens.push_back(ScreenReader(con).row_utf8(18) + "|" + ScreenReader(con).row_utf8(20));
      if (presses.script.empty()) return std::nullopt;
      presses.last = presses.script.front();
      presses.script.pop_front();
      return Key::character(0);
    };
  }
  void press(std::uint16_t usage, char32_t c = 0) { presses.script.push_back({usage, c}); }
  void press_letters(std::string_view letters) {
    for (char c : letters) press(letter(c), static_cast<char32_t>(c));
  }
};

TEST_F(KeySetupTest, AsksForTheEightKeysInTurnAndShowsEachLabel) {
  press_letters("adfg");
  press(hid::kLeft);
  press(hid::kRight);
  press(hid::kKp0, U'0');
  press(hid::kSpace, U' ');
  const Keys got = run_key_setup(con, presses, Keys{});
  EXPECT_EQ(got, (Keys{letter('a'), letter('d'), letter('f'), letter('g'), hid::kLeft, hid::kRight,
                       hid::kKp0, hid::kSpace}));
  EXPECT_EQ(port.beeps, 0);
  ASSERT_EQ(screens.size(), 8u);
  EXPECT_EQ(screens[0], "Player 1 walk left|");
  EXPECT_EQ(screens[7], "Player 2 kick|");
  const ScreenReader s(con);
  EXPECT_TRUE(s.reads(3, 15, "KAZUM!--2.0", colour::kRed));
  const char* want[] = {"A", "D", "F", "G", "Left arrow", "Right arrow", "Keypad 0", "Space"};
  for (int a = 0; a < 8; ++a) {
    EXPECT_TRUE(s.reads(7 + a, 23, want[a], colour::kLightGreen)) << s.dump();  // taken just now
  }
  EXPECT_TRUE(s.reads(7, 2, "Player 1 walk left", colour::kLightGrey));
  // While it asks, the screen's notice says so; the game's screens then say theirs.
  EXPECT_EQ(con.screen_reads(), ScreenReads::kNothing);
}

TEST_F(KeySetupTest, AKeyAnotherActionFightsWithIsRefusedWithTheBeepAndEscapeKeepsTheRest) {
  // Before: player 2 punches with J and kicks with K.
  Keys before{};
  before[static_cast<std::size_t>(FightAction::kP2Punch)] = letter('j');
  before[static_cast<std::size_t>(FightAction::kP2Kick)] = letter('k');
  press_letters("a");
  press_letters("a");  // taken by walk left just now: refused
  press_letters("j");  // player 2's punch, set before: refused
  press(hid::kRight);  // player 2's walk right, its own key: refused
  press_letters("x");  // player 1 walk right's own key: taken
  press(hid::kEscape);
  const Keys got = run_key_setup(con, presses, before);
  Keys want = before;
  want[0] = letter('a');
  want[1] = letter('x');
  EXPECT_EQ(got, want);
  EXPECT_EQ(port.beeps, 3);
  ASSERT_EQ(screens.size(), 6u);
  EXPECT_EQ(screens[1], "Player 1 walk right|");
  for (int refused = 2; refused <= 4; ++refused) {
    EXPECT_EQ(screens[refused], "Player 1 walk right|That key is taken: press another.") << refused;
  }
  EXPECT_EQ(screens[5], "Player 1 punch|");
  const ScreenReader s(con);
  EXPECT_TRUE(s.reads(8, 23, "X", colour::kLightGreen)) << s.dump();  // taken just now
  EXPECT_TRUE(s.reads(9, 23, "C", colour::kLightGrey)) << s.dump();   // kept: the game's own
  EXPECT_TRUE(s.reads(12, 23, "Right arrow", colour::kLightGrey)) << s.dump();
  EXPECT_TRUE(s.reads(13, 23, "J", colour::kLightGrey)) << s.dump();  // kept as set before
  EXPECT_TRUE(s.reads(14, 23, "K", colour::kLightGrey)) << s.dump();
}

// Player 1's walk left is asked first: a key that another action fights with is refused, whether
// bound to it or its own key while it has none bound; one that fights for no other is taken.
TEST_F(KeySetupTest, WalkLeftRefusesEveryKeyAnotherActionStillUses) {
  struct Case {
    const char* what;
    FightAction bound_action;  // bound to `bound` before (kP1Left: nothing bound)
    std::uint16_t bound;
    std::uint16_t usage;
    char32_t layout_char;
    bool refused;
  };
  const Case cases[] = {
      {"Right arrow: player 2 walks right with it", FightAction::kP1Left, 0, hid::kRight, 0, true},
      {"Left arrow: player 2 walks left with it", FightAction::kP1Left, 0, hid::kLeft, 0, true},
      {"X: player 1's walk right", FightAction::kP1Left, 0, letter('x'), U'x', true},
      {"Space: player 1's kick", FightAction::kP1Left, 0, hid::kSpace, U' ', true},
      {"keypad 0: types player 2's punch", FightAction::kP1Left, 0, hid::kKp0, U'0', true},
      {"the row's 1: player 2's kick", FightAction::kP1Left, 0, hid::k1, U'1', true},
      {"a Cyrillic keyboard's X key", FightAction::kP1Left, 0, letter('x'), U'\u0447', true},
      {"K, bound to player 2's kick", FightAction::kP2Kick, letter('k'), letter('k'), U'k', true},
      {"Right arrow, player 2 walking right with L", FightAction::kP2Right, letter('l'),
       hid::kRight, 0, false},
      {"Z, its own key", FightAction::kP1Left, 0, letter('z'), U'z', false},
      {"the key typing Z on a French keyboard", FightAction::kP1Left, 0, letter('w'), U'z', false},
      {"the key typing W there", FightAction::kP1Left, 0, letter('z'), U'w', false},
      {"A, no one's", FightAction::kP1Left, 0, letter('a'), U'a', false},
      {"keypad 5", FightAction::kP1Left, 0, hid::kKp5, U'5', false},
  };
  for (const Case& c : cases) {
    HeadlessPort case_port;
    Console case_con{case_port};
    ScriptedPresses case_presses;
    std::deque<PhysicalPress> script{{c.usage, c.layout_char}, {hid::kEscape, 0}};
    case_port.key_source = [&]() -> std::optional<Key> {
      if (script.empty()) return std::nullopt;
      case_presses.last = script.front();
      script.pop_front();
      return Key::character(0);
    };
    Keys before{};
    before[static_cast<std::size_t>(c.bound_action)] = c.bound;
    const Keys got = run_key_setup(case_con, case_presses, before);
    EXPECT_EQ(case_port.beeps, c.refused ? 1 : 0) << c.what;
    Keys want = before;
    if (!c.refused) want[0] = c.usage;
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(KeyLabels, NameTheKeyAsTheKeyboardShowsIt) {
  struct Case {
    std::uint16_t usage;
    char32_t layout_char;
    std::string label;
  };
  const Case cases[] = {
      {letter('a'), U'q', "Q"},       // a French keyboard's key where US has A
      {letter('a'), U'\u0444', "A"},  // Cyrillic: code page 437 cannot show it
      {hid::k1, U'&', "&"},           // French digits row
      {hid::kKp0, U'0', "Keypad 0"},  // not the same key as the row's 0
      {hid::kSpace, U' ', "Space"},
      {hid::kLeft, 0, "Left arrow"},
      {hid::kRightShift, 0, "Right Shift"},
      {hid::kF1 + 4, 0, "F5"},
      {hid::kSemicolon, U'\u00f1', "\xA4"},  // ñ on a Spanish keyboard, code page 437's 164
      {hid::kNonUsBackslash, 0, "IntlBackslash"},
  };
  for (const Case& c : cases) EXPECT_EQ(key_label(c.usage, c.layout_char), c.label) << c.usage;
}

TEST(FightBindings, BoundKeysActAsTheirActionAndTheirOwnKeysNoLonger) {
  Keys keys{};
  keys[static_cast<std::size_t>(FightAction::kP1Left)] = letter('a');
  keys[static_cast<std::size_t>(FightAction::kP2Punch)] = hid::kKp5;
  const FightBindings b(keys);
  EXPECT_EQ(b.bound(letter('a')), Key::character('z'));
  EXPECT_EQ(b.bound(hid::kKp5), Key::character('0'));
  EXPECT_EQ(b.bound(letter('z')), std::nullopt);
  EXPECT_EQ(b.bound(0), std::nullopt);
  EXPECT_TRUE(b.replaced(Key::character('z')));
  EXPECT_TRUE(b.replaced(Key::character('Z')));  // Caps Lock or Shift: the same key
  EXPECT_TRUE(b.replaced(Key::character('0')));  // the row's 0 and the keypad's alike
  EXPECT_FALSE(b.replaced(Key::character('x')));
  EXPECT_FALSE(b.replaced(Key::extended(scan::kLeft)));
  EXPECT_FALSE(b.replaced(Key::character('1')));
  EXPECT_FALSE(FightBindings().replaced(Key::character('z')));
  for (std::size_t a = 0; a < kFightActions; ++a) {
    Keys one{};
    one[a] = hid::kF1;
    EXPECT_EQ(FightBindings(one).bound(hid::kF1), game_key(static_cast<FightAction>(a)));
    EXPECT_TRUE(FightBindings(one).replaced(game_key(static_cast<FightAction>(a))));
  }
}

}  // namespace
}  // namespace kazum::platform
