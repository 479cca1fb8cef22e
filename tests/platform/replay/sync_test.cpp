// Snapshots of a run (game/snapshot.h) under the sync test: over the whole corpus of recorded
// play, at every step boundary the run is snapshotted and the snapshot restored into a second
// game on a fresh console, whose replay goes on from the same place in the recording; both run
// on to the end with the same events. Every key read of the second run must show the screen the
// recording holds (the replay port compares each digest), the restored state must digest as the
// original's, and the two runs must end alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "game/snapshot.h"
#include "platform/replay/replay.h"
#include "support/corpus.h"

namespace kazum {
namespace {

// Where a run stands at a step boundary, or how it ended (the recording running out: -1).
struct Standing {
  std::uint64_t state = 0;
  replay::ReplayPort::Position position;
  std::optional<int> ended;  // the game's exit code, or -1 where the recording ran out
  friend bool operator==(const Standing&, const Standing&) = default;
};

Standing at_boundary(Game& g, const replay::ReplayPort& port, Step next) {
  return Standing{state_digest(take_snapshot(g, next)), port.position(), std::nullopt};
}

// Runs `g` from `first` until `steps` steps have run or the run ends; `seen` hears each boundary
// after the first. Where it stands then.
template <class Seen>
Standing run_on(Game& g, replay::ReplayPort& port, Step first, std::size_t steps, Seen seen) {
  Standing last;
  std::size_t ran = 0;
  try {
    run_steps(g, first, [&](Step next) {
      if (ran++ == 0) return false;
      last = at_boundary(g, port, next);
      seen(next);
      return ran > steps;
    });
    return last;
  } catch (const ProgramExit& e) {
    port.game_ended(e.code);
    last.ended = e.code;
  } catch (const replay::RecordingEnded&) {
    last.ended = -1;
  }
  last.state = 0;
  last.position = port.position();
  return last;
}

// A second game on a fresh console, its replay at the same place in the same recording.
struct SecondGame {
  replay::ReplayPort port;
  Console console{port};
  GameState state;
  Game g{console, state};
  SecondGame(const replay::Recording& rec, const replay::ReplayPort::Position& at)
      : port(rec, nullptr) {
    port.seek(at);
  }
};

// Every boundary's snapshot runs one step in a second game, which must then stand where the
// first does at its next boundary; from every kToTheEnd-th boundary the second game runs on to
// the end instead, and must end as the first. (A snapshot that misses some of the run's state
// shows at the first step that the missing part changes, which the one-step runs reach from
// every boundary; the runs to the end show it for whole runs as the players see them.)
constexpr std::size_t kToTheEnd = 16;

TEST(SyncTest, EveryStepBoundaryOfTheCorpusRestoresIntoASecondGameThatRunsAsTheFirst) {
  const std::vector<std::filesystem::path> files = test::corpus();
  ASSERT_GE(files.size(), 3u);
  std::size_t all_boundaries = 0;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const replay::Recording rec = test::load_recording(path);
    replay::ReplayPort port(rec, nullptr);
    Console console(port);
    GameState state;
    Game first{console, state};
    std::size_t boundaries = 0;
    std::optional<Standing> expected;  // where the second game stood after one step
    std::vector<Standing> at_the_end;  // how the second games that ran on ended
    try {
      const auto each_boundary = [&](Step next) {
        const Standing here = at_boundary(first, port, next);
        if (expected) {
          ASSERT_EQ(*expected, here) << "one step from boundary " << boundaries;
        }
        ++boundaries;
        const Snapshot snap = take_snapshot(first, next);
        SecondGame second(rec, port.position());
        const Step resume = restore_snapshot(second.g, snap);
        ASSERT_EQ(state_digest(take_snapshot(second.g, resume)), here.state)
            << "restored at boundary " << boundaries;
        ASSERT_EQ(second.port.position(), here.position);
        if (boundaries % kToTheEnd == 1) {
          at_the_end.push_back(run_on(second.g, second.port, resume, ~std::size_t{0}, [](Step) {}));
          expected.reset();
        } else {
          expected = run_on(second.g, second.port, resume, 1, [](Step) {});
        }
      };
      each_boundary(Step::start);
      const Standing end = run_on(first, port, Step::start, ~std::size_t{0}, each_boundary);
      ASSERT_TRUE(end.ended);
      EXPECT_EQ(*end.ended, 0) << "the corpus's runs end by the game";
      if (expected) {
        EXPECT_EQ(*expected, end) << "one step from the last boundary";
      }
      for (std::size_t i = 0; i < at_the_end.size(); ++i) {
        EXPECT_EQ(at_the_end[i], end) << "restored at boundary " << i * kToTheEnd + 1;
      }
      EXPECT_EQ(at_the_end.size(), (boundaries + kToTheEnd - 1) / kToTheEnd);
    } catch (const replay::Divergence& d) {
      FAIL() << "at boundary " << boundaries << ": " << d.what();
    }
    EXPECT_GE(boundaries, 6u);
    all_boundaries += boundaries;
  }
  EXPECT_GT(all_boundaries, 400u);
}

}  // namespace
}  // namespace kazum
