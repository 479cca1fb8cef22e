// Recorded runs of the whole game: a run recorded on the headless console replays to the same
// screens, and a game or a file that differ are caught at the first read where they do.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"
#include "platform/replay/replay.h"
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

// Each line the recording writes, and whether it was to reach the file at once.
class LinesSink : public replay::EventSink {
 public:
  struct Line {
    std::string text;
    bool flushed;
  };
  void write(std::string_view line, bool flush) override {
    lines.push_back({std::string(line), flush});
  }
  std::vector<Line> lines;
};

// The melt reads the clock 10 000 times in 2.5 s and no key: what it read reaches the file at
// least every tenth of a second of the run (and the rest as the flash waits for its key), so a
// run killed during it keeps all but the last moment. Every key read reaches it at once.
TEST(Replay, WhatTheMeltReadsReachesTheFileWithinATenthOfASecond) {
  bool melted = false;
  // The effect is rolled from the clock: starts a third of a second apart until one melts.
  for (int attempt = 0; attempt < 12 && !melted; ++attempt) {
    HeadlessPort port;
    port.pacing = true;  // the melt's copies sleep, so the run's clock moves through it
    port.set_seconds_since_midnight(36000.25 + 0.37 * attempt);
    for (Key k : whole_match()) port.script(k);
    LinesSink sink;
    replay::RecordingPort rec(port, sink, "test");
    {
      Console console(rec);
      try {
        run_game(console);
      } catch (const ProgramExit& e) {
        rec.finish(e.code, e.from_machine);
      }
    }
    std::vector<std::int64_t> times;  // of each event line
    std::vector<bool> flushed;
    std::uint64_t readings = 0;
    for (const LinesSink::Line& l : sink.lines) {
      std::string why;
      const std::string text = l.text.substr(0, l.text.size() - 1);
      const std::optional<replay::Event> e = replay::parse_event_line(text, why);
      if (!e) continue;  // the header
      if (e->kind == replay::Event::Kind::kTime) readings += e->repeat;
      if (e->kind == replay::Event::Kind::kKeyRead) {
        EXPECT_TRUE(l.flushed) << l.text;
      }
      times.push_back(e->micros);
      flushed.push_back(l.flushed);
    }
    if (readings < 10000) continue;  // the dots
    melted = true;
    ASSERT_TRUE(flushed.back());
    std::vector<std::size_t> next_flush(times.size());  // the first flushed line from each
    for (std::size_t i = times.size(); i-- > 0;) next_flush[i] = flushed[i] ? i : next_flush[i + 1];
    for (std::size_t i = 0; i < times.size(); ++i) {
      // A tenth for the flush, a hundredth for the reading's run (a line's time is its first).
      const std::int64_t waited = times[next_flush[i]] - times[i];
      ASSERT_LE(waited, 110'000) << "the line of " << times[i] << " us waits until the line of "
                                 << times[next_flush[i]] << " us";
    }
  }
  ASSERT_TRUE(melted) << "no match of twelve ended in the melt";
}

}  // namespace
}  // namespace kazum
