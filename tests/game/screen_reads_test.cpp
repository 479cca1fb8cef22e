// The notice of what the screen reads, as a port hears it: whole matches on the headless console,
// with the notice last heard and the screen read back at every key the game waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_reads.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "support/keys.h"
#include "support/screen_reader.h"
#include "support/step_name.h"

namespace kazum {

inline void PrintTo(ScreenReads r, std::ostream* os) { *os << screen_reads_name(r); }

namespace {

using test::ch;
using test::kEnter;
using test::kEscape;
using test::kLeft;
using test::kRight;
using test::ScreenReader;

// A headless port that keeps every notice and, at every key the game waits for, the notice it
// heard last, the step running and the screen as the player sees it.
struct ListeningPort : HeadlessPort {
  struct Read {
    ScreenReads heard;
    Step step;
    Frame frame;
  };
  std::vector<ScreenReads> notices;
  std::vector<Read> reads;
  const Console* con = nullptr;
  Step step = Step::start;

  void screen_reads(ScreenReads what) override { notices.push_back(what); }
  // The notice heard last at every key read, also those that find a key waiting.
  std::vector<ScreenReads> heard_at_reads;
  void before_key_read(KeyRead read, KeyQueue& queue) override {
    heard_at_reads.push_back(notices.empty() ? ScreenReads::kNothing : notices.back());
    HeadlessPort::before_key_read(read, queue);
  }
  void key_starved(KeyQueue& queue) override {
    Frame f;
    con->copy_frame(f);
    reads.push_back({notices.empty() ? ScreenReads::kNothing : notices.back(), step, f});
    HeadlessPort::key_starved(queue);
  }
};

struct ScreenReadsTest : testing::Test {
  ListeningPort port;
  Console con{port};
  GameState state;
  Game g{con, state};

  ScreenReadsTest() { port.con = &con; }

  int run() {
    try {
      run_steps(g, Step::start, [&](Step next) {
        port.step = next;
        return false;
      });
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
};

// What each screen that waits for keys shows and what the port must have heard there.
struct ScreenCase {
  Step step;
  ScreenReads reads;
  int row;
  int column;        // 0: anywhere on the row (the finishing marks stand where player 1 stands)
  const char* text;  // code page 437, read back from the screen at (row, column)
};

constexpr ScreenCase kScreens[] = {
    {Step::title, ScreenReads::kAnyKey, 10, 15, "KAZUM 2.0!"},
    {Step::pick_p1_color, ScreenReads::kColorPickerP1, 5, 1, "Player 1 Color: "},
    {Step::pick_p2_color, ScreenReads::kColorPickerP2, 5, 18, "Player 2 Color: "},
    {Step::arena_menu, ScreenReads::kTypedLine, 1, 1, "Arenas:"},
    {Step::fight_round, ScreenReads::kFight, 4, 1, "  Player 1         Player 2"},
    {Step::finish, ScreenReads::kAnyKey, 8, 10, "FINISH HIM/HER!"},
    {Step::finish_dots, ScreenReads::kAnyKey, 12, 0, ":.:"},
    {Step::finish_flash, ScreenReads::kAnyKey, 12, 0, ":.:"},
    {Step::winner_screen, ScreenReads::kContinueOrQuit, 2, 1, "Press escape to end and"},
    {Step::story_screen, ScreenReads::kContinueOrQuit, 1, 1, "Story:"},
};

const ScreenCase* screen_case(Step step) {
  for (const ScreenCase& c : kScreens) {
    if (c.step == step) return &c;
  }
  return nullptr;
}

TEST_F(ScreenReadsTest, EveryScreenOfTwoMatchesTellsWhatItReads) {
  port.script(ch('k'));                   // title
  port.script({kRight, kLeft, kEnter});   // player 1
  port.script({kRight, kRight, kEnter});  // player 2
  port.script_text("3");                  // arena
  port.script(kEnter);
  for (int i = 0; i < 15; ++i) port.script(ch('x'));  // player 1 walks to player 2
  for (int i = 0; i < 10; ++i) port.script(ch('c'));  // and wins
  port.script({ch('a'), ch('b')});                    // the announcement, the effect
  port.script(ch('s'));                               // winner: the story
  port.script(ch(' '));                               // story: the next match
  port.script({kEnter, kEnter});
  port.script_text("1");
  port.script(kEnter);
  for (int i = 0; i < 15; ++i) port.script(kLeft);    // player 2 walks to player 1
  for (int i = 0; i < 10; ++i) port.script(ch('1'));  // and wins
  port.script({ch('q'), ch('w')});
  port.script(kEscape);
  // Each match's finishing effect is whatever the clock rolls: either kind reads a key with
  // ":.:" on player 1's row.

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(port.keys_left(), 0u);

  std::vector<Step> steps_seen;
  for (const ListeningPort::Read& r : port.reads) {
    const ScreenCase* c = screen_case(r.step);
    ASSERT_NE(c, nullptr) << "a key read in step " << test::step_name(r.step);
    if (steps_seen.empty() || steps_seen.back() != r.step) steps_seen.push_back(r.step);
    EXPECT_EQ(r.heard, c->reads) << "in " << test::step_name(r.step);
    const ScreenReader screen{Frame(r.frame)};
    const std::string text = c->text;
    const int length = static_cast<int>(text.size());
    bool shown = false;
    for (int col = c->column == 0 ? 1 : c->column;
         !shown && col <= (c->column == 0 ? screen.columns() - length + 1 : c->column); ++col) {
      shown = screen.text(c->row, col, length) == text;
    }
    EXPECT_TRUE(shown) << "in " << test::step_name(r.step) << "\n" << screen.dump();
  }
  // Every screen that reads keys was met, in the order of the road.
  EXPECT_NE(std::find(steps_seen.begin(), steps_seen.end(), Step::story_screen), steps_seen.end());
  EXPECT_EQ(steps_seen.front(), Step::title);
  EXPECT_EQ(steps_seen.back(), Step::winner_screen);

  // A notice is heard only when what the screen reads changes: never twice the same in a row,
  // and once for the whole of a fight of 25 keys.
  for (std::size_t i = 1; i < port.notices.size(); ++i)
    EXPECT_NE(port.notices[i], port.notices[i - 1]) << "notice " << i;
  const std::vector<ScreenReads> first_match(port.notices.begin(), port.notices.begin() + 7);
  EXPECT_EQ(first_match,
            (std::vector<ScreenReads>{ScreenReads::kAnyKey, ScreenReads::kColorPickerP1,
                                      ScreenReads::kColorPickerP2, ScreenReads::kTypedLine,
                                      ScreenReads::kFight, ScreenReads::kAnyKey,
                                      ScreenReads::kContinueOrQuit}));
}

TEST_F(ScreenReadsTest, KeysTypedAheadAreReadUnderTheNoticeOfTheScreenThatReadsThem) {
  // All waiting before the title's key wait: the title takes the first, and the pickers read
  // the rest without waiting (no quiet point between), each under its own notice.
  for (Key k : {ch('k'), kRight, kRight, kEnter, kLeft, kEnter}) con.keys().push(k);
  port.script(test::kCtrlC);  // "*Break*" at the arena's typed line
  port.script(ch('z'));
  EXPECT_EQ(run(), 0);
  ASSERT_GE(port.heard_at_reads.size(), 7u);
  const std::vector<ScreenReads> first(port.heard_at_reads.begin(),
                                       port.heard_at_reads.begin() + 7);
  EXPECT_EQ(first,
            (std::vector<ScreenReads>{ScreenReads::kAnyKey, ScreenReads::kColorPickerP1,
                                      ScreenReads::kColorPickerP1, ScreenReads::kColorPickerP1,
                                      ScreenReads::kColorPickerP2, ScreenReads::kColorPickerP2,
                                      ScreenReads::kTypedLine}));
}

TEST_F(ScreenReadsTest, PickerKeysTheTypedLineAndTheErrorStop) {
  // Player 1's picker runs new_match again after each arrow; the notice stays that picker's.
  port.script(ch('k'));
  port.script({kRight, kRight, kRight, kEnter});
  port.script({kLeft, kEnter});
  port.script(test::kCtrlC);  // "*Break*" in the arena's typed line: the error stop
  port.script(ch('z'));       // its "Hit any key"
  EXPECT_EQ(run(), 0);
  ASSERT_GE(port.reads.size(), 2u);
  std::vector<ScreenReads> heard;
  for (const ListeningPort::Read& r : port.reads) heard.push_back(r.heard);
  EXPECT_EQ(
      heard,
      (std::vector<ScreenReads>{
          ScreenReads::kAnyKey, ScreenReads::kColorPickerP1, ScreenReads::kColorPickerP1,
          ScreenReads::kColorPickerP1, ScreenReads::kColorPickerP1, ScreenReads::kColorPickerP2,
          ScreenReads::kColorPickerP2, ScreenReads::kTypedLine, ScreenReads::kAnyKey}));
  const ScreenReader last{Frame(port.reads.back().frame)};
  bool hit_any_key = false;
  for (int row = 1; row <= last.rows() && !hit_any_key; ++row)
    hit_any_key = last.text(row, 1, 31) == "Hit any key to return to system";
  EXPECT_TRUE(hit_any_key) << last.dump();
}

}  // namespace
}  // namespace kazum
