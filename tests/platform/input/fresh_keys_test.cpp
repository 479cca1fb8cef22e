// The screens that close a fight take only keys pressed after they appeared (fresh_keys.h): the
// game played to its end on a port that types and repeats keys as a live port's event loop does,
// with the rule at every read or without it, and the screens the players got to see read back.
#include "platform/input/fresh_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/random.h"
#include "console/rounding.h"
#include "game/driver.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "platform/input/key_repeat.h"
#include "support/console_probe.h"
#include "support/game_rig.h"
#include "support/keys.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using std::chrono::milliseconds;
using test::ch;
using test::kEscape;

constexpr Nanos kLookEvery = milliseconds(1);
constexpr Nanos kGiveUp = std::chrono::seconds(20);  // of the port's clock
constexpr Key kPunch = Key::character('c');

// Keys arrive as a desktop's or a page's do: typed at a moment (pushed at the port's next wait
// from then), held down (repeating through a KeyRepeater), or pressed by a player who waits for
// the screen to show (the script, when nothing else is coming).
struct LivePort : HeadlessPort {
  Console* console = nullptr;
  bool rule = true;
  platform::FreshKeys fresh;
  platform::KeyRepeater repeater{{milliseconds(500), milliseconds(33), true}};
  std::deque<std::pair<Nanos, Key>> typed;  // in time order
  std::vector<std::string> seen;            // what each any-key or go-on screen waited on showed
  std::function<void(const std::optional<Key>&)> on_read;

  void take_events(KeyQueue& q) {
    while (!typed.empty() && typed.front().first <= monotonic_now()) {
      q.push(typed.front().second);
      typed.pop_front();
    }
    for (Key k : repeater.take_due(monotonic_now())) q.push(k);
  }
  void sleep_until(Nanos deadline) override {
    HeadlessPort::sleep_until(deadline);
    take_events(console->keys());
  }
  void key_starved(KeyQueue& q) override {
    while (q.empty()) {
      if (monotonic_now() > kGiveUp) throw ScriptExhausted{};
      if (typed.empty() && !repeater.next_due()) {
        const ScreenReads reads = console->screen_reads();
        if (reads == ScreenReads::kAnyKey || reads == ScreenReads::kContinueOrQuit)
          seen.push_back(shown());
        HeadlessPort::key_starved(q);
        return;
      }
      advance(kLookEvery);
      take_events(q);
    }
  }
  void before_key_read(KeyRead /*read*/, KeyQueue& q) override {
    if (!rule || !fresh.at_read(*console)) return;
    q.clear();
    repeater.release_all();
  }
  void after_key_read(KeyRead /*read*/, const std::optional<Key>& key,
                      const Console& /*console*/) override {
    if (on_read) on_read(key);
  }

  std::string shown() const {
    const test::ScreenReader s(*console);
    if (s.reads(1, 1, "Player 1 Wins!", colour::kRed)) return "winner";
    if (s.reads(1, 1, "Story:", colour::kLightBlue)) return "story";
    if (s.reads(12, 10, ":.:", colour::kRed)) return "effect's end";  // the dots or the flash
    if (s.reads(8, 10, "FINISH HIM/HER!", colour::kRed)) return "FINISH HIM/HER!";
    return "?\n" + s.dump();
  }
};

// The parameter: whether the port follows the rule.
struct FreshKeysTest : testing::TestWithParam<bool> {
  LivePort port;
  Console con{port};
  GameState state;
  Game g{con, state};

  FreshKeysTest() {
    port.console = &con;
    port.rule = GetParam();
  }

  // The fighters in reach on arena 1, player 2 `hits` punches from the end; the effect rolled
  // at the announcement is `effect` (0 the melt, 1 the dots): nothing draws a random number
  // before it, and the time of day stands still.
  void set_up_fight(int hits, int effect) {
    con.set_screen_mode(13);
    run_new_match(g);
    state.p1_color = 3;
    state.p2_color = 5;
    state.arena = 1;
    state.p1_col = 10;
    state.p2_col = 13;
    state.p2_health = static_cast<float>(10 * hits);
    for (int second = 1; second < 86400; ++second) {
      port.time_source = [second] {
        return TimeOfDay{second / 3600, second / 60 % 60, second % 60, 0};
      };
      RandomGenerator r = test::probe(con).random();
      r.reseed(static_cast<double>(con.timer_seconds()));
      if (floor_int(static_cast<double>(r.next_unit()) * 3) == effect) return;
    }
    FAIL() << "no second of the day rolls " << effect;
  }

  std::vector<std::string> play() {
    port.pacing = true;  // the melt takes its time, as in a window
    try {
      run_steps(g, Step::load_sprites, [](Step s) { return s == Step::end; });
    } catch (const ScriptExhausted&) {
    }
    return port.seen;
  }
};

const std::vector<std::string> kEveryScreenSeen = {"FINISH HIM/HER!", "effect's end", "winner",
                                                   "story"};

TEST_P(FreshKeysTest, TwoKeysTypedDuringTheMeltAnswerNeitherTheFlashNorTheWinner) {
  set_up_fight(1, 0);
  port.typed.push_back({Nanos(0), kPunch});
  port.script({ch('a'), ch('b'), ch('s'), kEscape});
  bool melting = false;
  port.on_read = [&](const std::optional<Key>& key) {
    if (melting || key != ch('a')) return;
    melting = true;  // the announcement's key: two more while the melt runs (2.5 s)
    port.typed.push_back({port.monotonic_now() + milliseconds(300), ch('x')});
    port.typed.push_back({port.monotonic_now() + milliseconds(400), ch('y')});
  };
  const std::vector<std::string> seen = play();
  if (GetParam()) {
    EXPECT_EQ(seen, kEveryScreenSeen);
    EXPECT_TRUE(test::ScreenReader(con).reads(1, 1, "Story:", colour::kLightBlue));
    EXPECT_EQ(port.keys_left(), 0u);  // the story's Escape ended the run
  } else {
    // As the console's queue alone has it: the typed keys end the flash and the winner.
    EXPECT_EQ(seen, (std::vector<std::string>{"FINISH HIM/HER!", "story"}));
  }
}

TEST_P(FreshKeysTest, PunchHeldThroughTheLastBlowPassesNoScreen) {
  set_up_fight(3, 1);  // the repeats land the last two punches; then the dots
  port.typed.push_back({Nanos(0), kPunch});
  port.repeater.press(6, kPunch, Nanos(0));
  port.script({ch('a'), ch('b'), ch('s'), kEscape});
  const std::vector<std::string> seen = play();
  if (GetParam()) {
    EXPECT_EQ(seen, kEveryScreenSeen);
    EXPECT_EQ(state.p2_health, 0.0f);
    EXPECT_EQ(port.keys_left(), 0u);
  } else {
    // The repeats go on through every screen into the next match's pickers.
    EXPECT_EQ(seen, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Rule, FreshKeysTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? "Followed" : "Not";
                         });

TEST(FreshKeysRule, OnlyTheScreensAfterTheTitleThatWaitForAnyKeyOrGoOn) {
  struct Case {
    ScreenReads what;
    std::uint64_t number;
    bool fresh;
  };
  const Case cases[] = {
      {ScreenReads::kAnyKey, 1, false},  // the title
      {ScreenReads::kAnyKey, 2, true},         {ScreenReads::kAnyKey, 900, true},
      {ScreenReads::kContinueOrQuit, 9, true}, {ScreenReads::kFight, 9, false},
      {ScreenReads::kColorPickerP1, 9, false}, {ScreenReads::kColorPickerP2, 9, false},
      {ScreenReads::kTypedLine, 9, false},     {ScreenReads::kKeySetup, 1, false},
      {ScreenReads::kNothing, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::takes_fresh_keys(c.what, c.number), c.fresh)
        << screen_reads_name(c.what) << " " << c.number;
  }
}

}  // namespace
}  // namespace kazum
