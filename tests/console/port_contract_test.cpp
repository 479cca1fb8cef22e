// What every port may rely on, and what the console relies on from every port: one thread, the
// port's waits as the only places where the machine gets control, a notice of each finished
// frame before a wait, and a quit that a wait throws unwinding the game cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/headless/headless_port.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;

// A machine asked to quit (the window closed, a signal): its next wait ends the run.
class QuittingPort : public HeadlessPort {
 public:
  static constexpr int kCode = 143;
  void sleep_until(Nanos /*deadline*/) override { throw ProgramExit{kCode}; }
  void key_starved(KeyQueue& /*queue*/) override { throw ProgramExit{kCode}; }
};

struct WaitCase {
  const char* name;
  void (*wait)(Console&);
};

const WaitCase kWaits[] = {
    {"delay", [](Console& c) { c.delay(1ms); }},
    {"wait_key", [](Console& c) { (void)c.wait_key(); }},
    {"wait_key_available", [](Console& c) { c.wait_key_available(); }},
    {"input_number", [](Console& c) { (void)c.input_number("Select: "); }},
    {"paced_put_block",
     [](Console& c) {
       const std::vector<std::uint16_t> block{8, 1, 7};
       c.put_block(0, 0, block, 3);
     }},
};

class QuitFromAWait : public testing::TestWithParam<WaitCase> {};

TEST_P(QuitFromAWait, UnwindsWithTheMachinesCode) {
  QuittingPort port;
  port.pacing = true;
  Console con(port);
  con.set_screen_mode(13);
  try {
    GetParam().wait(con);
    FAIL() << "the wait returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, QuittingPort::kCode);
  }
}

std::string wait_name(const testing::TestParamInfo<WaitCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryWait, QuitFromAWait, testing::ValuesIn(kWaits), wait_name);

// The line editor shows its cursor while it waits; a run ended in that wait must not leave the
// cursor painted into the screen that the port shows last.
TEST(QuitFromAWait, TakesTheEditingCursorAwayFromTheScreen) {
  QuittingPort port;
  Console con(port);
  con.set_screen_mode(13);
  EXPECT_THROW((void)con.input_number("Select: "), ProgramExit);
  const test::ScreenReader screen(con);
  EXPECT_TRUE(screen.reads(1, 1, "Select: ", 15));
  EXPECT_TRUE(screen.cell_black(1, 9)) << screen.dump();
}

// The port hears of a frame once it is finished (at the wait after drawing), sees that frame
// when it copies it then, and hears nothing more while the screen stays as it was.
TEST(FrameNotice, ComesOncePerFinishedFrameBeforeTheWait) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  std::vector<std::string> shown;
  port.on_quiet = [&] { shown.push_back(test::ScreenReader(con).text(1, 1, 3)); };
  port.script({Key::character('a'), Key::character('b')});

  con.print_text("ONE");
  con.delay(1ms);
  con.delay(1ms);  // nothing drawn since: no notice
  (void)con.wait_key();
  con.locate(1, 1);
  con.print_text("TWO");
  (void)con.wait_key();

  EXPECT_EQ(shown, (std::vector<std::string>{"ONE", "TWO"}));
}

// A real port takes every event waiting at a wait at once: keys typed while the game drew all
// reach the queue then, and the game reads them oldest first.
class BurstPort : public HeadlessPort {
 public:
  std::vector<Key> burst;
  void key_starved(KeyQueue& queue) override {
    if (burst.empty()) throw ScriptExhausted{};
    for (Key k : burst) queue.push(k);
    burst.clear();
  }
};

TEST(KeysOfAWait, ReachTheGameInTheOrderTyped) {
  BurstPort port;
  Console con(port);
  con.set_screen_mode(13);
  port.burst = {Key::character('3'), Key::extended(scan::kLeft), Key::character('x'),
                Key::character('\r')};
  EXPECT_EQ(con.wait_key(), "3");
  EXPECT_EQ(con.poll_key(), std::string({'\0', 'K'}));
  EXPECT_EQ(con.poll_key(), "x");
  EXPECT_EQ(con.poll_key(), "\r");
  EXPECT_EQ(con.poll_key(), "");
}

}  // namespace
}  // namespace kazum
