// The one session both front-ends start their runs through: a replay played on a live port to
// each of its ends, recorded anew as the page records every run, and what each end says.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/console.h"
#include "game/driver.h"
#include "platform/headless/headless_port.h"
#include "platform/session/session.h"
#include "support/corpus.h"

namespace kazum::session {
namespace {

// The run's events without the header nor their times (the live port's clock here moves only
// in sleeps): a replay recorded anew holds what it replayed.
std::string events_of(const std::string& text) {
  std::istringstream lines(text.substr(text.find('\n') + 1));
  std::string events;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t time = line.find(' ');
    events += line.substr(0, time) + line.substr(line.find(' ', time + 1)) + "\n";
  }
  return events;
}

struct Replayed {
  End end;
  std::string recorded;
};

Replayed replay_of(const std::string& text) {
  const replay::ParseResult parsed = replay::parse(text);
  EXPECT_TRUE(parsed.recording) << parsed.error.what;
  HeadlessPort live;
  replay::StringSink sink;
  Plan plan;
  plan.kind = Kind::kReplay;
  plan.recording = &*parsed.recording;
  plan.name = "this replay";
  plan.record = &sink;
  Run run(live, std::move(plan));
  Console console(run.port());
  run.attach(console);
  End end = run.play(console, [](Console& c) { run_game(c); });
  return {end, sink.text()};
}

TEST(Session, AReplayPlaysToEachOfItsEndsAndIsRecordedAnew) {
  const std::string whole = test::read_file(test::corpus_dir() / "escape.kzr");
  const std::size_t last_key = whole.rfind("\nk ");
  ASSERT_NE(last_key, std::string::npos);
  const struct {
    const char* name;
    std::string text;
    End::How how;
    int exit_code;
    const char* sentence;  // its start
  } cases[] = {
      {"whole", whole, End::How::kGameOver, 0, "The replay has ended."},
      {"cut short", whole.substr(0, last_key + 1), End::How::kReplayEnded, 0,
       "The replay has ended."},
      {"its last key read removed",
       whole.substr(0, last_key) + whole.substr(whole.find('\n', last_key + 1)),
       End::How::kDiverged, 1, "This replay does not match this game: event "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Replayed r = replay_of(c.text);
    EXPECT_EQ(r.end.how, c.how);
    EXPECT_EQ(exit_code(r.end), c.exit_code);
    EXPECT_EQ(trouble(r.end), c.exit_code != 0);
    EXPECT_EQ(words(r.end, Voice::kSentence).rfind(c.sentence, 0), 0u)
        << words(r.end, Voice::kSentence);
  }
  // Replayed whole, the run's recording is the file's own.
  EXPECT_EQ(events_of(replay_of(whole).recorded), events_of(whole));
}

// What each end says, where the tests of both front-ends read it; the rest follow the same
// rule (the sentence is the line, begun with a capital and ended with a full stop).
TEST(Session, EachEndIsToldInTheDesktopsLineAndThePagesSentence) {
  const struct {
    End end;
    const char* line;
    const char* sentence;
  } cases[] = {
      {{End::How::kGameOver, Kind::kPlay, 0, {}, {}}, "", ""},
      {{End::How::kLeft, Kind::kHost, 0, {}, {}},
       "the online game was left",
       "The online game was left."},
      {{End::How::kLeft, Kind::kGuest, 0, {}, {}},
       "you left the online game",
       "You left the online game."},
      {{End::How::kGameOver, Kind::kGuest, 0, {}, {}},
       "the online game has ended",
       "The online game has ended."},
      {{End::How::kHostLost, Kind::kGuest, 1, "silent", {}},
       "the connection with the host is lost: silent",
       "The connection with the host is lost (silent): the online game is over."},
      {{End::How::kOutOfStep, Kind::kGuest, 1, "event 5", {}},
       "out of step with the host, the game ends: event 5",
       "Out of step with the host, the online game ends: event 5."},
      {{End::How::kDiverged, Kind::kReplay, 1, "event 5", "a.kzr"},
       "a.kzr does not match this game: event 5",
       "A.kzr does not match this game: event 5."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words(c.end, Voice::kLine), c.line);
    EXPECT_EQ(words(c.end, Voice::kSentence), c.sentence);
  }
}

}  // namespace
}  // namespace kazum::session
