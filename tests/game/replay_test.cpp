// Recorded runs of the whole game: a run recorded on the headless console replays to the same
// screens, and a game or a file that differ are caught at the first read where they do.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/common/replay.h"
#include "platform/headless/headless_port.h"
#include "support/keys.h"

namespace kazum {
namespace {

using test::ch;
using test::kEnter;
using test::kEscape;
using test::kLeft;
using test::kRight;

void game(Console& c) { run_game(c); }

// A recording of a run made by `keys` (and a clock that moves with the game's sleeps, its time
// of day from 10:00), as the file would hold it: written to a real file, read back.
std::string record(const std::vector<Key>& keys, bool escape_ends = true) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  HeadlessPort port;
  port.set_seconds_since_midnight(36000.25);
  for (Key k : keys) port.script(k);
  replay::FileSink sink(file.get());
  replay::RecordingPort rec(port, sink, "test");
  {
    Console console(rec);
    try {
      run_game(console);
    } catch (const ProgramExit& e) {
      rec.finish(e.code, e.from_machine);
    } catch (const ScriptExhausted&) {
      EXPECT_FALSE(escape_ends) << "the script ran out before the game ended";
    }
  }
  std::string text;
  std::rewind(file.get());
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file.get())) > 0;) text.append(buf, n);
  return text;
}

replay::Recording parsed(const std::string& text) {
  replay::ParseResult r = replay::parse(text);
  EXPECT_TRUE(r.recording) << "line " << r.error.line << ": " << r.error.what;
  return r.recording.value_or(replay::Recording{});
}

// A whole match: title, both pickers, a bad arena line, arena 3, the fight to its end, the
// effect, the winner, the story, Escape.
std::vector<Key> whole_match() {
  std::vector<Key> k{ch(' '), kRight, kRight, kRight, kEnter, kRight, kEnter};
  for (char c : std::string("abc\r3\r")) k.push_back(ch(c));
  for (int i = 0; i < 15; ++i) k.push_back(ch('x'));  // player 1 walks up to player 2
  for (int i = 0; i < 10; ++i) k.push_back(ch('c'));  // ten punches
  k.insert(k.end(), {ch('a'), ch(' '), ch(' '), kEscape});
  return k;
}

std::size_t line_start(const std::string& text, int line) {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  return start;
}

std::string line_at(const std::string& text, int line) {
  const std::size_t start = line_start(text, line);
  return text.substr(start, text.find('\n', start) - start);
}

std::string replace_line(const std::string& text, int line, const std::string& with) {
  const std::size_t start = line_start(text, line);
  return text.substr(0, start) + with + text.substr(text.find('\n', start));
}

TEST(Replay, AWholeMatchReplaysToTheSameScreens) {
  const std::string text = record(whole_match());
  EXPECT_EQ(text.rfind("kazum-replay 1 kazum test\n", 0), 0u) << text.substr(0, 60);
  EXPECT_NE(text.find("\nend "), std::string::npos) << "the game's end is not recorded";
  EXPECT_LT(text.size(), 256u * 1024u);
  const std::string summary = replay::check(parsed(text), "match", game);
  EXPECT_NE(summary.find("all as recorded"), std::string::npos) << summary;
  EXPECT_NE(summary.find("ended by the game with exit code 0"), std::string::npos) << summary;
}

TEST(Replay, RandomKeysOverManyMatchesReplayExactly) {
  std::mt19937 random(20261231);
  const Key choices[] = {kLeft,   kRight,  kEnter,  ch('z'), ch('x'), ch('c'),
                         ch(' '), ch('0'), ch('1'), ch('3'), ch('a'), Key::character(8)};
  std::vector<Key> keys;
  for (int i = 0; i < 4000; ++i) keys.push_back(choices[random() % std::size(choices)]);
  const std::string text = record(keys, false);
  const std::string summary = replay::check(parsed(text), "random", game);
  EXPECT_NE(summary.find("cut short"), std::string::npos) << summary;
}

// A game with one rule changed (a punch takes 5 health, not 10) is caught after the first
// punch, at the first read whose screen differs (the health bar shows tens), naming that event
// and the file's line.
TEST(Replay, AGameWithARuleChangedFailsAtTheFirstDifferentScreen) {
  const std::string text = record(whole_match());
  const replay::Recording rec = parsed(text);
  const auto changed = [](Console& c) {
    GameState state;
    Game g{c, state};
    for (Step step = Step::start;;) {
      const Step next = run_step(step, g);
      if (step == Step::p1_punch && state.p2_health > 0) state.p2_health = state.p2_health + 5;
      step = next;
    }
  };
  // The fight's first 'c'.
  int punches = 0;
  std::size_t expected = 0;
  for (std::size_t i = 0; i < rec.events.size(); ++i) {
    const replay::Event& e = rec.events[i];
    if (e.kind == replay::Event::Kind::kKeyRead && e.read == KeyRead::kPoll && e.key == ch('c') &&
        ++punches == 1) {
      expected = i;
      break;
    }
  }
  ASSERT_GT(expected, 0u);
  try {
    replay::check(rec, "match", changed);
    FAIL() << "no divergence found";
  } catch (const replay::Divergence& d) {
    ASSERT_GT(d.index, expected) << d.what();
    ASSERT_LT(d.index, rec.events.size());
    EXPECT_EQ(d.line, rec.events[d.index].line);
    const std::string what = d.what();
    EXPECT_EQ(what.rfind("event " + std::to_string(d.index + 1) + " (line " +
                             std::to_string(d.line) + "): recorded ",
                         0),
              0u)
        << what;
    EXPECT_NE(what.find("the game showed screen"), std::string::npos) << what;
  }
}

struct Edit {
  const char* name;
  std::string (*edit)(const std::string& text, int key_line);  // key_line: a key read's line
  const char* says;                                            // in the divergence's message
};

const Edit kEdits[] = {
    {"a digest changed",
     [](const std::string& t, int line) {
       std::string l = line_at(t, line);
       l.back() = l.back() == '0' ? '1' : '0';
       return replace_line(t, line, l);
     },
     "the game showed screen"},
    {"a key read left out",
     [](const std::string& t, int line) { return replace_line(t, line, "# left out"); },
     "recorded"},
    {"another key recorded",
     [](const std::string& t, int line) {
       const std::string l = line_at(t, line);
       const std::size_t key = l.find(" c");
       return replace_line(t, line, l.substr(0, key) + " x77" + l.substr(l.find(' ', key + 1)));
     },
     "the game showed screen"},
};

class EditedRecording : public testing::TestWithParam<Edit> {};

TEST_P(EditedRecording, IsCaughtWhereTheEditIs) {
  const std::string text = record(whole_match());
  // The line of the colour picker's Enter for player 1: the fifth key read that has a key.
  int line = 0;
  int keyed = 0;
  for (std::size_t pos = 0, n = 1; pos < text.size(); pos = text.find('\n', pos) + 1, ++n) {
    const std::string l = text.substr(pos, text.find('\n', pos) - pos);
    if (l.rfind("k ", 0) == 0 && l.find(" - ") == std::string::npos && ++keyed == 5) {
      line = static_cast<int>(n);
      break;
    }
  }
  ASSERT_GT(line, 0);
  const replay::Recording rec = parsed(GetParam().edit(text, line));
  try {
    replay::check(rec, "edited", game);
    FAIL() << "the edit went unnoticed";
  } catch (const replay::Divergence& d) {
    EXPECT_NE(std::string(d.what()).find(GetParam().says), std::string::npos) << d.what();
    EXPECT_GE(d.line, line - 1) << d.what();
    EXPECT_LE(d.line, line + 2) << d.what();
  }
}

std::string edit_name(const testing::TestParamInfo<Edit>& info) {
  std::string n = info.param.name;
  for (char& c : n) c = c == ' ' ? '_' : c;
  return n;
}

INSTANTIATE_TEST_SUITE_P(Edits, EditedRecording, testing::ValuesIn(kEdits), edit_name);

// A recording cut anywhere (a run killed mid-fight) still replays up to that point.
TEST(Replay, ARecordingCutShortReplaysUpToItsEnd) {
  const std::string text = record(whole_match());
  for (const double share : {0.1, 0.5, 0.9}) {
    std::size_t cut = static_cast<std::size_t>(static_cast<double>(text.size()) * share);
    cut = text.find('\n', cut) + 1;
    const std::string summary = replay::check(parsed(text.substr(0, cut)), "cut", game);
    EXPECT_NE(summary.find("cut short"), std::string::npos) << share << ": " << summary;
  }
}

}  // namespace
}  // namespace kazum
