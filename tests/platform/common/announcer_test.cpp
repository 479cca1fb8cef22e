// The screen in words for screen readers, as the page's live region and the desktop's --announce
// say it: a whole match played on the headless console, read at each wait for a key, and the
// rules for the words of one screen and the next.
#include "platform/common/announcer.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/headless/headless_port.h"
#include "support/keys.h"

namespace kazum::platform {
namespace {

using namespace std::chrono_literals;
using test::ch;
using test::kEnter;
using test::kRight;

// The screen the console shows now, as a port reads it.
ScreenCells cells_of(const Console& con) {
  Frame frame;
  con.copy_frame(frame);
  ScreenCells cells;
  read_cells(frame, cells);
  cells.screen = con.screens_begun();
  cells.reads = con.screen_reads();
  return cells;
}

// The game run from the title on `keys`, its screen read each time it waits for a key (a second
// after the last read: the gap never holds a line back); the lines said, in order.
std::vector<std::string> lines_of_run(const std::vector<Key>& keys) {
  HeadlessPort port;
  Console con(port);
  port.set_seconds_since_midnight(36000);
  Announcer announcer;
  std::vector<std::string> said;
  std::size_t next = 0;
  Announcer::Millis now{0};
  port.key_source = [&]() -> std::optional<Key> {
    now += 1000ms;
    EXPECT_EQ(announcer.wait(now), 0ms);
    if (std::string line = announcer.say(cells_of(con), now); !line.empty()) said.push_back(line);
    if (next == keys.size()) return std::nullopt;
    return keys[next++];
  };
  try {
    run_game(con);
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(next, keys.size()) << "the run ended before its keys";
  return said;
}

TEST(Announcer, AWholeMatchIsSaidScreenByScreenOnce) {
  std::vector<Key> keys = {ch(' '), kRight, kRight, kRight,  kRight,
                           kEnter,  kRight, kEnter, ch('1'), kEnter};
  keys.insert(keys.end(), 15, ch('x'));  // player 1 walks into reach: only the last step touches
  keys.insert(keys.end(), 10, ch('c'));  // ten punches
  // The finishing effect's key, the one after it, the winner's (the story) and the story's.
  keys.insert(keys.end(), {ch('a'), ch('b'), ch(' '), ch(' ')});
  std::vector<std::string> want = {
      "KAZUM 2.0! vs.",
      "Player 1 colour: 0, black",
      "Player 1 colour: 1, dark blue",
      "Player 1 colour: 2, dark green",
      "Player 1 colour: 3, dark cyan",
      "Player 1 colour: 4, dark red",
      "Player 2 colour: 0, black",
      "Player 2 colour: 1, dark blue",
      "Arenas: 1-Original 2-Ice World 3-Gravely 4-FIRE!!! 5-Moon 6-Finale Select:",
      "Select: 1",
      "Player 1: 100, Player 2: 100",
      "Player 1: 100, Player 2: 100, touching",
  };
  for (int health = 90; health > 0; health -= 10)
    want.push_back("Player 1: 100, Player 2: " + std::to_string(health) + ", touching");
  want.push_back("FINISH HIM/HER!");
  want.push_back("Player 1 Wins! Press escape to end and any other key to view story!");
  want.push_back("the story");
  // The next match's picker begins from the colour chosen: the same words as before.
  want.push_back("Player 1 colour: 4, dark red");

  std::vector<std::string> got = lines_of_run(keys);
  ASSERT_EQ(got.size(), want.size()) << testing::PrintToString(got);
  const std::size_t story = want.size() - 2;
  EXPECT_TRUE(std::regex_match(
      got[story], std::regex("Story: Pezz Rio was known for his text color fighting\\. .* He died "
                             "at \\d+ when he was hit by .*\\. Press escape to end\\.")))
      << got[story];
  got[story] = "the story";
  EXPECT_EQ(got, want);
}

// Cells of a text screen (mode 12's 80 by 30) with `rows` written from row 1.
ScreenCells text_screen(std::uint64_t screen, const std::vector<std::string>& rows) {
  ScreenCells s;
  s.screen = screen;
  s.reads = ScreenReads::kAnyKey;
  s.rows = 30;
  s.columns = 80;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      s.codes[r * 80 + c] = static_cast<std::uint8_t>(rows[r][c]);
      s.inks[r * 80 + c] = 7;
    }
  }
  for (std::size_t i = rows.size() * 80; i < ScreenCells::kMaxCells; ++i) s.codes[i] = ' ';
  return s;
}

TEST(Announcer, SaysOnlyNewWordsAtMostOneLineEachGap) {
  struct Case {
    const char* what;
    std::uint64_t screen;
    std::vector<std::string> rows;
    Announcer::Millis at;
    Announcer::Millis wait;  // what wait() says before the line
    const char* line;
  };
  const Case cases[] = {
      {"the first screen",
       1,
       {"Press a key", "", "  ...  --  "},
       0ms,
       0ms,
       "Press a key"},  // rows of dots and lines are no words
      {"read again", 1, {"Press a key"}, 200ms, 300ms, ""},
      {"a typed line on the same screen: its row alone",
       1,
       {"Press a key", "Select: 2"},
       600ms,
       0ms,
       "Select: 2"},
      {"another screen: too soon after it", 2, {"Other"}, 700ms, 400ms, "Other"},
      {"a new screen with the same words: nothing new to hear", 3, {"Other"}, 2000ms, 0ms, ""},
      {"a new screen with other words, all of them",
       4,
       {"Press a key", "Other"},
       2600ms,
       0ms,
       "Press a key Other"},
  };
  Announcer a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(a.wait(c.at), c.wait);
    EXPECT_EQ(a.say(text_screen(c.screen, c.rows), c.at), c.line);
  }
}

TEST(Announcer, NamesColoursAsAPlayerWould) {
  struct Case {
    Rgb6 rgb;
    const char* name;
  };
  const Case cases[] = {
      {{0, 0, 0}, "black"},          {{0, 0, 42}, "dark blue"},       {{42, 0, 0}, "dark red"},
      {{42, 21, 0}, "brown"},        {{42, 42, 42}, "grey"},          {{21, 21, 21}, "dark grey"},
      {{21, 21, 63}, "light blue"},  {{63, 63, 21}, "yellow"},        {{63, 63, 63}, "white"},
      {{63, 0, 63}, "magenta"},      {{0, 42, 42}, "dark cyan"},      {{63, 32, 0}, "orange"},
      {{21, 63, 21}, "light green"}, {{63, 21, 63}, "light magenta"}, {{63, 21, 21}, "light red"},
  };
  for (const Case& c : cases) EXPECT_EQ(colour_name(c.rgb), c.name) << +c.rgb.r << "," << +c.rgb.g;
}

}  // namespace
}  // namespace kazum::platform
