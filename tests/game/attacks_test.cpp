// The attacks as the players see them: the pose over the fight screen during the pause, the
// hit only when the fighters touch, the neutral pose on the next pass, and the knock-out.
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/fight.h"
#include "game/fight_fixture.h"

namespace kazum::test {
namespace {

struct AttackCase {
  const char* name;
  char key;
  Step step;
  int attacker;      // 1 or 2
  const char* pose;  // UTF-8
  int row;           // 13: the middle line, 14: the bottom line
};
void PrintTo(const AttackCase& c, std::ostream* os) { *os << c.name; }

constexpr AttackCase kAttacks[] = {
    {"p1_punch", 'c', Step::p1_punch, 1, "┌┼─", 13},
    {"p2_punch", '0', Step::p2_punch, 2, "─┼┐", 13},
    {"p1_kick", ' ', Step::p1_kick, 1, "┌┴─", 14},
    {"p2_kick", '1', Step::p2_kick, 2, "─┴┐", 14},
};

int bar_start(int player) { return player == 1 ? 2 : 19; }

// Every cell outside row `row`, columns `col` to `col` + 2 shows the same in both frames.
testing::AssertionResult same_except(const ScreenReader& a, const ScreenReader& b, int row,
                                     int col) {
  for (int r = 1; r <= a.rows(); ++r) {
    for (int c = 1; c <= a.columns(); ++c) {
      if (r == row && c >= col && c <= col + 2) continue;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const auto i = static_cast<std::size_t>((8 * (r - 1) + y) * 320 + 8 * (c - 1) + x);
          if (a.frame().pixels[i] != b.frame().pixels[i]) {
            return testing::AssertionFailure() << "cell " << r << "," << c << " changed\n"
                                               << b.dump();
          }
        }
      }
    }
  }
  return testing::AssertionSuccess();
}

class Attacks : public FightTest,
                public testing::WithParamInterface<std::tuple<AttackCase, bool>> {};

TEST_P(Attacks, ShowThePoseThenHitOnlyInReach) {
  // Not a structured binding: clang 14 does not let the lambdas below capture one.
  const AttackCase& attack = std::get<0>(GetParam());
  const bool in_reach = std::get<1>(GetParam());
  state.p1_col = 10;
  state.p2_col = in_reach ? 13 : 14;
  const int col = attack.attacker == 1 ? 10 : static_cast<int>(state.p2_col);
  const int color = attack.attacker == 1 ? kP1Color : kP2Color;

  std::optional<ScreenReader> fight_screen, during_pause;
  int asked = 0;
  port.key_source = [&]() -> std::optional<Key> {
    if (asked++ > 0) return std::nullopt;
    fight_screen.emplace(con);
    return ch(attack.key);
  };
  port.on_sleep = [&](Nanos) { during_pause.emplace(con); };
  play_script();

  ASSERT_TRUE(fight_screen && during_pause);
  EXPECT_TRUE(during_pause->reads_utf8(attack.row, col, attack.pose, color));
  EXPECT_TRUE(same_except(*fight_screen, *during_pause, attack.row, col));
  EXPECT_EQ(port.sleeps, std::vector<Nanos>{std::chrono::milliseconds(50)});

  // The next pass: neutral pose for both, the opponent one block down only when in reach.
  const ScreenReader s = screen();
  EXPECT_EQ(s.row_utf8(13), body_row(10, static_cast<int>(state.p2_col)));
  EXPECT_TRUE(s.reads_utf8(14, col, "┌┴┐", color));
  const int opponent = 3 - attack.attacker;
  EXPECT_TRUE(bar_shows(s, bar_start(opponent), in_reach ? 9 : 10));
  EXPECT_TRUE(bar_shows(s, bar_start(attack.attacker), 10));
}

INSTANTIATE_TEST_SUITE_P(Fight, Attacks,
                         testing::Combine(testing::ValuesIn(kAttacks), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<AttackCase, bool>>& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "_in_reach" : "_out_of_reach");
                         });

struct KnockOutCase {
  const char* name;
  std::string attacks;  // typed once the fighters touch
  float winner;
  int attacker;
  const char* pose;  // the last attack's, still on the screen
  int row;
};
void PrintTo(const KnockOutCase& c, std::ostream* os) { *os << c.name; }

class KnockOut : public FightTest, public testing::WithParamInterface<KnockOutCase> {};

TEST_P(KnockOut, TenthHitGoesStraightToTheFinish) {
  const KnockOutCase& k = GetParam();
  port.script_text(std::string(15, 'x') + k.attacks);  // player 1 walks up to player 2 at 20
  int passes = 0;
  const Step next = run_steps(g, Step::load_sprites, [&](Step s) {
    if (s == Step::fight_round) ++passes;
    return s == Step::finish;
  });
  EXPECT_EQ(next, Step::finish);
  EXPECT_EQ(passes, 25);  // no pass after the tenth hit
  EXPECT_EQ(port.keys_left(), 0u);
  EXPECT_EQ(state.winner, k.winner);

  // The screen as the last attack left it: its pose, and the loser's bar from before the hit.
  const ScreenReader s = screen();
  const int col = k.attacker == 1 ? 17 : 20;
  const int color = k.attacker == 1 ? kP1Color : kP2Color;
  EXPECT_TRUE(s.reads_utf8(k.row, col, k.pose, color));
  EXPECT_TRUE(bar_shows(s, bar_start(3 - k.attacker), 1));
  EXPECT_TRUE(bar_shows(s, bar_start(k.attacker), 10));
}

INSTANTIATE_TEST_SUITE_P(
    Fight, KnockOut,
    testing::Values(KnockOutCase{"p1_punches", "cccccccccc", 1, 1, "┌┼─", 13},
                    KnockOutCase{"p1_mixed_ends_on_kick", "cC c c c  ", 1, 1, "┌┴─", 14},
                    KnockOutCase{"p2_kicks", "1111111111", 2, 2, "─┴┐", 14},
                    KnockOutCase{"p2_mixed_ends_on_punch", "0101011110", 2, 2, "─┼┐", 13}),
    [](const testing::TestParamInfo<KnockOutCase>& p) { return std::string(p.param.name); });

// Both players trading blows: each attack takes health only from the other side.
TEST_F(FightTest, AttacksNeverHurtTheAttacker) {
  port.script_text(std::string(15, 'x') + "c0 1c0");
  play_script();
  const ScreenReader s = screen();
  EXPECT_TRUE(bar_shows(s, 2, 7));   // hit by 0, 1, 0
  EXPECT_TRUE(bar_shows(s, 19, 7));  // hit by c, space, c
}

// The knock-out test looks at the health the attack reduces, whether or not it hit: an attack
// out of reach on an opponent already at 0 still ends the fight, one on an attacker at 0 does not.
class KnockOutCheck : public FightTest, public testing::WithParamInterface<AttackCase> {};

TEST_P(KnockOutCheck, IsMadeWhetherOrNotTheAttackHit) {
  const AttackCase& a = GetParam();
  run_load_sprites(g);
  draw_fighters(g);  // places the lines the pose replaces; the fighters are 18 apart
  float& opponent = a.attacker == 1 ? state.p2_health : state.p1_health;
  float& own = a.attacker == 1 ? state.p1_health : state.p2_health;

  own = 0;
  EXPECT_EQ(run_step(a.step, g), Step::load_sprites);
  EXPECT_EQ(state.winner, 0);

  own = 100;
  opponent = 0;
  EXPECT_EQ(run_step(a.step, g), Step::finish);
  EXPECT_EQ(state.winner, static_cast<float>(a.attacker));
  EXPECT_EQ(opponent, 0);
}

INSTANTIATE_TEST_SUITE_P(Fight, KnockOutCheck, testing::ValuesIn(kAttacks),
                         [](const testing::TestParamInfo<AttackCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace kazum::test
