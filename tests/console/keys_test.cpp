// poll_key and wait_key: the key strings the game's screens compare, read from one queue.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/console.h"
#include "platform/headless/headless_port.h"
#include "support/keys.h"
#include "support/param_name.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// con is built on port, and members are built in the order they are declared, so port has to stay
// above con.
class KeysTest : public testing::Test {
 protected:
  KeysTest() { con.set_screen_mode(13); }
  // A failed ASSERT leaves only this helper, which must return void for it; the test itself runs
  // on, marked as failed.
  void press(Key k) { ASSERT_TRUE(con.keys().push(k)); }

  HeadlessPort port;
  Console con{port};
};

TEST_F(KeysTest, PollOnAnEmptyQueueReturnsNothingAtOnce) {
  EXPECT_EQ(con.poll_key(), "");
  // No recorded sleep means that the poll did not pause to wait for a key.
  EXPECT_TRUE(port.sleeps.empty());
}

TEST_F(KeysTest, PollReturnsExtendedKeysAsNulAndScanCode) {
  press(Key::extended(scan::kLeft));
  // The s suffix keeps the leading NUL. As a plain character pointer the literal would end at once
  // and compare as an empty string.
  EXPECT_EQ(con.poll_key(), "\0K"s);
  EXPECT_EQ(con.poll_key(), "");
}

TEST_F(KeysTest, PollTellsAnArrowFromItsLetter) {
  press(Key::character('K'));
  press(Key::extended(scan::kRight));
  press(Key::extended(scan::kF12));
  EXPECT_EQ(con.poll_key(), "K");
  EXPECT_EQ(con.poll_key(), "\0M"s);
  EXPECT_EQ(con.poll_key(), "\0\x86"s);
}

TEST_F(KeysTest, PollSkipsTheBreakKey) {
  press(Key::break_key());
  press(Key::character('a'));
  press(Key::break_key());
  // One poll passes over the Break key in front and still returns the letter; the Break key behind
  // it then counts as nothing.
  EXPECT_EQ(con.poll_key(), "a");
  EXPECT_EQ(con.poll_key(), "");
}

struct WaitCase {
  Key key;
  std::string expected;
};

void PrintTo(const WaitCase& c, std::ostream* os) { PrintTo(c.key, os); }

class WaitKeyTest : public KeysTest, public testing::WithParamInterface<WaitCase> {};

// An extended key comes back from wait_key as a lone NUL, without the scan code that poll_key
// would add. The closing poll shows that the scan code is not left behind in the queue either.
TEST_P(WaitKeyTest, ReturnsOneCode) {
  port.script(GetParam().key);
  const std::string got = con.wait_key();
  EXPECT_EQ(got, GetParam().expected);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(con.poll_key(), "");
}

// Code 0, an extended key and Break all give the same NUL here, so a caller of wait_key cannot
// tell them apart. Break does end this wait, although poll_key skips it.
INSTANTIATE_TEST_SUITE_P(
    Keys, WaitKeyTest,
    testing::Values(WaitCase{Key::extended(scan::kRight), "\0"s},
                    WaitCase{Key::extended(scan::kF1), "\0"s}, WaitCase{Key::character(27), "\x1b"},
                    WaitCase{Key::character(13), "\r"}, WaitCase{Key::character(0), "\0"s},
                    WaitCase{Key::character(255), "\xff"}, WaitCase{Key::break_key(), "\0"s}),
    test::PrintedName());

TEST_F(KeysTest, WaitKeyDrawsNothing) {
  Frame before;
  con.copy_frame(before);
  port.script(Key::character('x'));
  EXPECT_EQ(con.wait_key(), "x");
  Frame after;
  con.copy_frame(after);
  EXPECT_EQ(before.pixels, after.pixels);
}

TEST_F(KeysTest, KeysPressedDuringAPauseComeBackOldestFirst) {
  // The hook stands in for a player typing while the program sleeps. The last poll below finds
  // nothing, which also shows that the hook ran just once for the delay.
  port.on_sleep = [this](Nanos) {
    con.keys().push(Key::character('z'));
    con.keys().push(Key::extended(scan::kLeft));
  };
  con.delay(10ms);
  port.on_sleep = nullptr;
  EXPECT_EQ(con.poll_key(), "z");
  EXPECT_EQ(con.poll_key(), "\0K"s);
  EXPECT_EQ(con.poll_key(), "");
}

TEST_F(KeysTest, KeysWaitingAreServedBeforeAnyScriptedOne) {
  press(Key::character('1'));
  port.script(Key::character('2'));
  EXPECT_EQ(con.wait_key(), "1");
  EXPECT_EQ(con.wait_key(), "2");
}

TEST_F(KeysTest, QueueKeepsTheFirstKeysWhenFull) {
  static_assert(KeyQueue::kDepth >= 15);
  for (std::size_t i = 0; i < KeyQueue::kDepth; ++i) {
    // The letters repeat after 26 keys, so any depth works: key 26 is 'A' again.
    ASSERT_TRUE(con.keys().push(Key::character(static_cast<std::uint8_t>('A' + i % 26))));
  }
  // A full queue refuses the new key and reports it; the polls that follow show that no older key
  // was pushed out.
  EXPECT_FALSE(con.keys().push(Key::character('!')));
  for (std::size_t i = 0; i < KeyQueue::kDepth; ++i) {
    ASSERT_EQ(con.poll_key(), std::string(1, static_cast<char>('A' + i % 26))) << i;
  }
  EXPECT_EQ(con.poll_key(), "");
}

TEST_F(KeysTest, WaitingForAKeyLeavesItInTheQueue) {
  port.script(Key::extended(scan::kLeft));
  // This wait only brings the scripted key into the queue. The poll after it still gets both
  // codes.
  con.wait_key_available();
  EXPECT_EQ(con.poll_key(), "\0K"s);
}

}  // namespace
}  // namespace kazum
