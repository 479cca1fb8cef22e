// The table of the fight's keys, which the pads, the touch buttons, online play's roles and the
// computer type from, against the game's own fight.
#include "platform/input/fight_keys.h"

#include <optional>

#include "game/fight_fixture.h"

namespace kazum::test {
namespace {

// Each key the fight can read (every character, every extended key) does what the table says:
// the action it names (a letter in either case), and nothing when it names none.
TEST_F(FightTest, EveryKeyDoesWhatTheFightKeysTableSays) {
  constexpr int kP1 = 10, kP2 = 14;  // apart and away from the walls, so that every move is made
  constexpr const char* kPoses[2][2] = {{"┌┼─", "─┼┐"}, {"┌┴─", "─┴┐"}};  // on rows 13 and 14
  for (int code = 0; code < 512; ++code) {
    const auto c = static_cast<std::uint8_t>(code % 256);
    const Key k = code < 256 ? Key::character(c) : Key::extended(c);
    SCOPED_TRACE(testing::PrintToString(k));
    state.p1_col = kP1;
    state.p2_col = kP2;
    std::optional<ScreenReader> pause;  // the screen during an attack's pause
    port.on_sleep = [&](Nanos) { pause.emplace(con); };
    play({k});
    const std::optional<platform::FightAction> a = platform::game_action(k);
    const int player = a ? static_cast<int>(*a) / 4 + 1 : 0;
    const int move = a ? static_cast<int>(*a) % 4 : -1;  // walk left, walk right, punch, kick
    const int step = move == 0 ? -1 : move == 1 ? 1 : 0;
    EXPECT_EQ(screen().row_utf8(13),
              body_row(kP1 + (player == 1 ? step : 0), kP2 + (player == 2 ? step : 0)));
    EXPECT_EQ(pause.has_value(), move >= 2);
    if (pause && move >= 2) {
      EXPECT_TRUE(pause->reads_utf8(11 + move, player == 1 ? kP1 : kP2,
                                    kPoses[move - 2][player - 1],
                                    player == 1 ? kP1Color : kP2Color))
          << pause->dump();
    }
  }
}

}  // namespace
}  // namespace kazum::test
