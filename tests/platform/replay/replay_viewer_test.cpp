// The replay viewer without a window: a window of the test's own whose clock moves only in the
// viewer's waits, and keys pressed at set moments of that clock. What the viewer shows is read
// from the console it plays on, against the digests the recording holds.
#include "platform/replay/replay_viewer.h"
#include "game/driver.h"
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kazum::replay {
namespace {

using namespace std::chrono_literals;

Recording load(const char* name) { return test::load_recording(name); }

// A key pressed at `at` on the window's clock; `then` runs at the next wait after it has been
// acted on, once the viewer has had every chance to land (just before the next key is pressed).
struct Press {
  Nanos at;
  Key key;
  std::function<void()> then;
};

struct FakeWindow final : ConsolePort {
  Nanos now{0};
  std::deque<Press> script;
  std::function<void()> pending;  // the last press's check, run before the next press
  std::vector<std::string> bars;
  int frames = 0;
  int beeps = 0;

  TimeOfDay local_time() override { return {}; }
  Nanos monotonic_now() override { return now; }
  void sleep_until(Nanos deadline) override { now = std::max(now, deadline); }
  void key_starved(KeyQueue& /*queue*/) override {}
  // The bar as it stood when the last frame was finished (a landing's frame, for a seek).
  std::string bar_at_frame;
  std::optional<std::chrono::steady_clock::time_point> first_frame;  // on the test's own clock
  void display_quiet() override {
    if (frames == 0) first_frame = std::chrono::steady_clock::now();
    ++frames;
    bar_at_frame = bars.empty() ? std::string() : bars.back();
  }
  void beep() override { ++beeps; }

  void wait(Nanos deadline, const KeyQueue& keys, KeyQueue& into) {
    if (!keys.empty()) return;
    if (!script.empty() && script.front().at <= deadline) {
      now = std::max(now, script.front().at);
      if (pending) std::exchange(pending, nullptr)();
      into.push(script.front().key);
      pending = std::move(script.front().then);
      script.pop_front();
      return;
    }
    now = std::max(now, deadline);
    if (now > 3600s) throw std::runtime_error("the viewer never ended");
  }
};

struct Viewer {
  FakeWindow window;
  std::unique_ptr<ReplayViewer> viewer;
  explicit Viewer(const Recording& rec) {
    viewer = std::make_unique<ReplayViewer>(
        rec,
        ReplayViewer::Window{window,
                             [this](Nanos deadline, const KeyQueue& keys) {
                               window.wait(deadline, keys, viewer->keys());
                             },
                             [this](const std::string& line) { window.bars.push_back(line); }});
  }
  // Runs until the viewer ends; the exit it ended with.
  ProgramExit run() {
    try {
      viewer->run();
    } catch (const ProgramExit& e) {
      if (window.pending) std::exchange(window.pending, nullptr)();
      return e;
    } catch (const RecordingEnded&) {
      return ProgramExit{-1, false};
    }
    return ProgramExit{-2, false};
  }
  std::uint64_t digest() { return viewer->console().screen_digest(); }
  // The digest the recording holds at key read `i`.
  std::uint64_t recorded(std::size_t i) const { return viewer->timeline().key_reads()[i].digest; }
};

constexpr Key kSpace = Key::character(' ');
constexpr Key kEscape = Key::character(27);
constexpr Key kDot = Key::character('.');
constexpr Key kRight = Key::extended(scan::kRight);
constexpr Key kLeft = Key::extended(scan::kLeft);
constexpr Key kHome = Key::extended(scan::kHome);
constexpr Key kEnd = Key::extended(scan::kEnd);
constexpr Key kUp = Key::extended(scan::kUp);
constexpr Key kPageDown = Key::extended(scan::kPageDown);

TEST(ReplayViewer, KeysAreTheViewersCommands) {
  EXPECT_EQ(viewer_command(kSpace), ViewerCommand::kPlayPause);
  EXPECT_EQ(viewer_command(kDot), ViewerCommand::kStep);
  EXPECT_EQ(viewer_command(kLeft), ViewerCommand::kBack5);
  EXPECT_EQ(viewer_command(kRight), ViewerCommand::kAhead5);
  EXPECT_EQ(viewer_command(Key::extended(scan::kPageUp)), ViewerCommand::kBack30);
  EXPECT_EQ(viewer_command(kPageDown), ViewerCommand::kAhead30);
  EXPECT_EQ(viewer_command(kHome), ViewerCommand::kStart);
  EXPECT_EQ(viewer_command(kEnd), ViewerCommand::kEnd);
  EXPECT_EQ(viewer_command(kUp), ViewerCommand::kFaster);
  EXPECT_EQ(viewer_command(Key::extended(scan::kDown)), ViewerCommand::kSlower);
  EXPECT_EQ(viewer_command(kEscape), ViewerCommand::kLeave);
  EXPECT_EQ(viewer_command(Key::character('z')), ViewerCommand::kNone);
  EXPECT_EQ(viewer_command(Key::character(13)), ViewerCommand::kNone);
}

TEST(ReplayViewer, TheBarShowsThePositionTheTimesAndTheSpeedWhenNotNormal) {
  EXPECT_EQ(viewer_bar(12'400'000, 48'000'000, kViewerNormalSpeed, false),
            "[######------------------] 0:12 / 0:48");
  EXPECT_EQ(viewer_bar(48'000'000, 48'000'000, 5, false),
            "[########################] 0:48 / 0:48  x8");
  EXPECT_EQ(viewer_bar(0, 125'000'000, 0, true),
            "[------------------------] 0:00 / 2:05  x1/4  paused");
}

TEST(ReplayViewer, PlaysTheWholeRecordingAtItsPaceAndEndsAsItDid) {
  const Recording rec = load("escape.kzr");
  Viewer v(rec);
  const ProgramExit end = v.run();
  EXPECT_EQ(end.code, 0);
  EXPECT_FALSE(end.from_machine);
  const Nanos recorded = std::chrono::microseconds(rec.events.back().micros);
  const Nanos last_read = std::chrono::microseconds(v.viewer->timeline().key_reads().back().micros);
  EXPECT_GE(v.window.now, last_read);
  EXPECT_LE(v.window.now, recorded + 50ms);
  EXPECT_GT(v.window.frames, 50);
  EXPECT_TRUE(v.window.bars.empty()) << "no viewer key, no bar";
}

TEST(ReplayViewer, EightTimesFasterTakesAnEighthOfTheTime) {
  const Recording rec = load("escape.kzr");
  Viewer v(rec);
  v.window.script = {{0ms, kUp, {}}, {1ms, kUp, {}}, {2ms, kUp, {}}};
  EXPECT_EQ(v.run().code, 0);
  EXPECT_EQ(v.viewer->speed(), 5);
  const double recorded = static_cast<double>(rec.events.back().micros) * 1e3;
  const double took = static_cast<double>(v.window.now.count());
  EXPECT_NEAR(took, recorded / 8, recorded / 8 * 0.05);
  EXPECT_EQ(v.window.bars.front(), "[------------------------] 0:00 / 0:12  x2");
}

TEST(ReplayViewer, OpensPausedAtAMomentAndHoldsItsScreen) {
  const Recording rec = load("matches.kzr");
  Viewer v(rec);
  const std::int64_t from = 20'000'000;
  v.viewer->open_at(from);
  const std::size_t read = *v.viewer->timeline().key_read_at(from);
  ASSERT_LE(v.viewer->timeline().key_reads()[read].micros, from);
  ASSERT_GT(v.viewer->timeline().key_reads()[read + 1].micros, from);
  const auto still_there = [&] {
    EXPECT_TRUE(v.viewer->paused());
    EXPECT_EQ(v.viewer->last_key_read(), read);
    EXPECT_EQ(v.digest(), v.recorded(read));
  };
  // Keys that are no command, each checking what the window shows just before the next.
  v.window.script = {{0ms, Key::character('q'), still_there},
                     {10s, Key::character('q'), still_there},
                     {10500ms, kEscape, {}}};
  const ProgramExit end = v.run();
  EXPECT_EQ(end.code, 0);
  EXPECT_TRUE(end.from_machine) << "Escape ends the viewer, not the game";
}

TEST(ReplayViewer, SeeksLandOnTheScreenTheRecordingHoldsThere) {
  const Recording rec = load("matches.kzr");
  Viewer v(rec);
  const ReplayTimeline& t = v.viewer->timeline();
  const std::size_t last = t.key_reads().size() - 1;
  // Paused 3 s in, then End, Home, Right three times, Left, Page Down, and one key read stepped.
  std::vector<std::size_t> expected;
  const auto lands_on = [&](std::size_t read) {
    return [&v, read] {
      SCOPED_TRACE(std::to_string(v.window.now.count() / 1'000'000) + " ms");
      EXPECT_TRUE(v.viewer->paused());
      EXPECT_EQ(v.viewer->last_key_read(), read);
      EXPECT_EQ(v.digest(), v.recorded(read)) << "key read " << read;
      // The bar, shown with the landing's frame, at the landing's time.
      const long long s = v.viewer->timeline().key_reads()[read].micros / 1'000'000;
      char at[48];
      std::snprintf(at, sizeof at, "] %lld:%02lld / 0:48", s / 60, s % 60);
      EXPECT_NE(v.window.bar_at_frame.find(at), std::string::npos) << v.window.bar_at_frame;
    };
  };
  // A seek goes from where the last one landed: that read's time.
  const auto from = [&](std::size_t read, std::int64_t by) {
    return *t.key_read_at(t.key_reads()[read].micros + by);
  };
  const std::size_t r1 = from(0, 5'000'000), r2 = from(r1, 5'000'000), r3 = from(r2, 5'000'000),
                    r4 = from(r3, -5'000'000), r5 = from(r4, 30'000'000);
  ASSERT_LT(r1, r2);
  ASSERT_LT(r2, r3);
  ASSERT_LT(r5 + 1, last);
  v.window.script = {
      {3s, kSpace, [&] { EXPECT_TRUE(v.viewer->paused()); }},
      {4s, kEnd, lands_on(last)},
      {5s, kHome, lands_on(0)},
      {6s, kRight, lands_on(r1)},
      {7s, kRight, lands_on(r2)},
      {8s, kRight, lands_on(r3)},
      {9s, kLeft, lands_on(r4)},
      {10s, kPageDown, lands_on(r5)},
      {11s, kDot, lands_on(r5 + 1)},
      {12s, kEscape, {}},
  };
  EXPECT_TRUE(v.run().from_machine);
  EXPECT_TRUE(v.window.script.empty());
  EXPECT_EQ(v.window.beeps, 0) << "a seek's way there is silent";
}

TEST(ReplayViewer, PlayingOnFromASeekGoesOnAsTheRecordingDid) {
  // Seeks back and ahead while playing, then on to the end: every read the replay answers
  // after them shows the recorded screen (the replay port compares them all), and the run ends
  // as the recorded one did.
  const Recording rec = load("matches.kzr");
  Viewer v(rec);
  v.window.script = {{2s, kEnd, {}}, {2100ms, kHome, {}}, {2200ms, kPageDown, {}}, {3s, kLeft, {}},
                     {4s, kUp, {}},  {4100ms, kUp, {}},   {4200ms, kUp, {}}};
  const ProgramExit end = v.run();
  EXPECT_EQ(end.code, 0);
  EXPECT_FALSE(end.from_machine);
}

// An hour of play: matches.kzr up to its first fight, then player 1 walking right and left in
// turn, a key every 47 ms (some 150 000 reads, more than an hour of real play holds; no whole
// number of them in a seek's 5 or 30 s). The walk's two screens come from the game itself,
// replayed headless over a few steps of it.
Recording hour_of_walking() {
  using std::chrono::microseconds;
  const Recording matches = load("matches.kzr");
  const auto arena = std::find_if(matches.events.begin(), matches.events.end(), [](const Event& e) {
    return e.kind == Event::Kind::kKeyRead && e.read == KeyRead::kEdit &&
           e.key == Key::character(13);
  });
  if (arena == matches.events.end()) {
    ADD_FAILURE() << "matches.kzr chooses no arena";
    return {};
  }
  Recording rec{matches.format_version, matches.game_version, {matches.events.begin(), arena + 1}};
  const std::int64_t fight = arena->micros + 100'000;
  constexpr std::int64_t kEvery = 47'000;
  const auto poll = [&rec](std::int64_t at, std::optional<Key> key, std::uint64_t screen) {
    Event e;
    e.micros = at;
    e.key = key;
    e.digest = screen;
    rec.events.push_back(e);
  };
  const auto walk = [&poll, fight](std::size_t steps, std::uint64_t screen_a,
                                   std::uint64_t screen_b) {
    for (std::size_t i = 0; i < steps; ++i) {
      const std::int64_t at = fight + static_cast<std::int64_t>(i) * kEvery;
      const std::uint64_t before = i % 2 == 0 ? screen_a : screen_b;
      if (i == 0) poll(at - 50, std::nullopt, before);
      poll(at, Key::character(i % 2 == 0 ? 'x' : 'z'), before);
      poll(at + 60, std::nullopt, i % 2 == 0 ? screen_b : screen_a);
    }
  };
  const std::size_t prefix = rec.events.size();
  walk(4, 0, 0);
  ReplayPort port(rec, nullptr);
  port.compare_screens(false);
  {
    Console console(port);
    try {
      run_game(console);
    } catch (const RecordingEnded&) {
    } catch (const ProgramExit&) {
    }
  }
  const std::vector<std::uint64_t>& screens = port.digests();
  const std::size_t reads_before = static_cast<std::size_t>(
      std::count_if(rec.events.begin(), rec.events.begin() + static_cast<std::ptrdiff_t>(prefix),
                    [](const Event& e) { return e.kind == Event::Kind::kKeyRead; }));
  if (screens.size() != reads_before + 9) {
    ADD_FAILURE() << "the walk was read " << screens.size() - reads_before << " times, not 9";
    return {};
  }
  const std::uint64_t a = screens[reads_before], b = screens[reads_before + 2];
  EXPECT_NE(a, b) << "a step shows another screen";
  EXPECT_EQ(screens[reads_before + 4], a) << "a step back shows the screen before";
  EXPECT_EQ(screens[reads_before + 6], b);
  rec.events.resize(prefix);
  walk(3'601'000'000 / kEvery, a, b);
  return rec;
}

const Recording& hour() {
  static const Recording rec = hour_of_walking();
  return rec;
}

TEST(ReplayViewer, AnHourLongRecordingShowsItsFirstPictureAtOnceAndItsSeeksLandRight) {
#ifdef __EMSCRIPTEN__
  // Its first seek to the end runs the hour, some 50 s in WebAssembly against 3 s natively; the
  // page's own figures are measured apart (tools/measure_replay_open.mjs).
  GTEST_SKIP() << "the native suites run it";
#endif
  const Recording& rec = hour();
  ASSERT_GE(rec.events.back().micros, 3'600'000'000);
  const auto opened = std::chrono::steady_clock::now();
  Viewer v(rec);
  const ReplayTimeline& t = v.viewer->timeline();
  const std::size_t last = t.key_reads().size() - 1;
  const auto lands_on = [&](std::size_t read) {
    return [&v, read] {
      EXPECT_TRUE(v.viewer->paused());
      EXPECT_EQ(v.viewer->last_key_read(), read);
      EXPECT_EQ(v.digest(), v.recorded(read)) << "key read " << read;
    };
  };
  const auto from = [&](std::size_t read, std::int64_t by) {
    return *t.key_read_at(t.key_reads()[read].micros + by);
  };
  const std::size_t r1 = from(0, 5'000'000), r2 = from(r1, 5'000'000), r3 = from(r2, 5'000'000),
                    r4 = from(last, -30'000'000);
  std::chrono::steady_clock::time_point asked;
  v.window.script = {
      {500ms, kSpace, [&] { asked = std::chrono::steady_clock::now(); }},
      {1s, kEnd,
       [&] {
         lands_on(last)();
         std::printf(
             "the first seek to the end of an hour: %.0f ms\n",
             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                 .count());
       }},
      {2s, kHome, lands_on(0)},
      {3s, kRight, lands_on(r1)},
      {4s, kRight, lands_on(r2)},
      {5s, kRight, lands_on(r3)},
      {6s, kEnd, lands_on(last)},
      {7s, Key::extended(scan::kPageUp), lands_on(r4)},
      {8s, kEscape, {}},
  };
  EXPECT_TRUE(v.run().from_machine);
  EXPECT_TRUE(v.window.script.empty());
  ASSERT_TRUE(v.window.first_frame.has_value());
  const double first_ms =
      std::chrono::duration<double, std::milli>(*v.window.first_frame - opened).count();
  // Generous, for a machine of any load: a pass over the whole hour took seconds.
  EXPECT_LT(first_ms, 1000) << "the first picture came " << first_ms << " ms after opening";
}

TEST(ReplayViewer, AFarSeekInAnHourServesTheWindowOnItsWayAndItsKeysActAtOnce) {
  const Recording& rec = hour();
  // A window on the machine's own clock.
  struct RealWindow final : ConsolePort {
    TimeOfDay local_time() override { return {}; }
    Nanos monotonic_now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void sleep_until(Nanos /*deadline*/) override {}
    void key_starved(KeyQueue& /*queue*/) override {}
  };
  // Opened at the end: the run goes there from the start, which takes seconds. At the window's
  // first serving on the way a key is pressed: Escape leaves at once; Home lands on the start,
  // where the window's close button then ends the viewer.
  for (const Key key : {kEscape, kHome}) {
    SCOPED_TRACE(key.code);
    RealWindow window;
    int served = 0;
    std::optional<std::size_t> landed;
    std::unique_ptr<ReplayViewer> viewer;
    viewer = std::make_unique<ReplayViewer>(
        rec, ReplayViewer::Window{window,
                                  [&](Nanos, const KeyQueue&) {
                                    landed = viewer->last_key_read();
                                    EXPECT_EQ(viewer->console().screen_digest(),
                                              viewer->timeline().key_reads()[0].digest);
                                    throw ProgramExit{0, true};
                                  },
                                  {},
                                  [&](const KeyQueue&) {
                                    if (served++ == 0) viewer->keys().push(key);
                                  }});
    viewer->open_at(rec.events.back().micros);
    try {
      viewer->run();
    } catch (const ProgramExit& e) {
      EXPECT_TRUE(e.from_machine);
    }
    EXPECT_EQ(served, 1) << "the key acted at the first serving";
    EXPECT_LT(viewer->position_micros(), viewer->timeline().total_micros() / 2);
    if (key == kHome) {
      EXPECT_EQ(landed, 0u);
    } else {
      EXPECT_FALSE(landed.has_value()) << "Escape left before any landing";
    }
  }
}

}  // namespace
}  // namespace kazum::replay
