// The replay viewer: a recording played in a window with pause, one key read at a time, seeks
// and speeds. The game replays through a ReplayPort whose live port is the viewer: the viewer's
// clock is the recording's own time, which runs at the chosen speed and stands while paused, so
// the game's sleeps and the recorded keys keep their pace at every speed. A seek lands on a key
// read of the recording (the last one at or before the time sought): the run goes back to the
// nearest snapshot before it (game/snapshot.h) and runs on as fast as it can to that read, which
// shows the screen the recording holds there. The snapshots (keyframes) are taken every so often
// as the viewer's own run first passes there, playing or on its way to a seek, so that opening
// costs nothing whatever the recording's length; a seek beyond the furthest place reached runs on
// from the last keyframe, and serves the window between slices of that run. The viewer's keys
// never reach the game; the bar it shows is drawn by the port over the picture, never into the
// console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/key_queue.h"
#include "console/port.h"
#include "game/game_state.h"
#include "game/snapshot.h"
#include "game/steps.h"
#include "platform/replay/replay.h"

namespace kazum::replay {

// What a key does in the viewer.
enum class ViewerCommand : std::uint8_t {
  kNone,
  kPlayPause,  // Space
  kStep,       // '.': one key read, while paused
  kBack5,      // Left
  kAhead5,     // Right
  kBack30,     // Page Up
  kAhead30,    // Page Down
  kStart,      // Home
  kEnd,        // End
  kFaster,     // Up
  kSlower,     // Down
  kLeave,      // Escape
};
ViewerCommand viewer_command(const Key& key);

// The speeds, slowest first, as quarters: x1/4, x1/2, x1, x2, x4, x8.
inline constexpr int kViewerSpeedQuarters[] = {1, 2, 4, 8, 16, 32};
inline constexpr int kViewerNormalSpeed = 2;
// How long the bar stays after a viewer key.
inline constexpr Nanos kViewerBarLasts = std::chrono::seconds(2);

// The bar's line: a gauge of the position, the time and the total, and the speed when not x1
// ("paused" while paused).
std::string viewer_bar(std::int64_t at_micros, std::int64_t total_micros, int speed, bool paused);

// The snapshots a seek starts from, taken as the viewer's run first reaches each place, and the
// recording's key reads.
class ReplayTimeline {
 public:
  struct Keyframe {
    // Its screen's pixels kept apart as runs, when that is smaller: a screen of text is mostly
    // runs (the keyframes of matches.kzr take 2.3 KB each on average and 4 KB at most so, against
    // 64 000 bytes of pixels, or 307 200 on the story's screen).
    Snapshot snapshot;  // its pixels only while it is the one unpacked (unpacked())
    std::vector<std::uint8_t> pixel_runs;  // (count 1..255, colour) pairs; none: kept as they are
    ReplayPort::Position position;
    Nanos clock{0};  // the recording's time there, as the viewer's clock runs it

    // What it takes of memory beyond its own size.
    std::size_t bytes() const;
  };
  struct KeyReadAt {
    std::size_t event = 0;  // its index among the recording's events
    std::int64_t micros = 0;
    std::uint64_t digest = 0;
  };
  // At most this many keyframes: a long recording spaces them wider than kKeyframeEvery.
  static constexpr std::size_t kMostKeyframes = 256;
  static constexpr std::int64_t kKeyframeEvery = 1'000'000;  // micros of the recording

  explicit ReplayTimeline(const Recording& recording);
  // With the recording's key reads gathered already (gather()).
  ReplayTimeline(const Recording& recording, std::vector<KeyReadAt> key_reads);
  // Appends the key reads among events [from, to) to `into`: a long recording's may be gathered
  // a piece at a time.
  static void gather(const std::vector<Event>& events, std::size_t from, std::size_t to,
                     std::vector<KeyReadAt>& into);
  static std::vector<KeyReadAt> key_reads_of(const Recording& recording);

  // The keyframes so far, in the recording's order: from its start up to the furthest place the
  // run has reached (none before the run starts); some kMostKeyframes at most.
  const std::vector<Keyframe>& keyframes() const { return keyframes_; }
  // The run of `game` stands between two steps, `next` about to run, at `at` in the recording and
  // `clock` on the viewer's clock: a keyframe is taken there when it is beyond the last one by
  // the spacing. The run must have come there from the last keyframe, or from the start.
  void offer(const Game& game, Step next, const ReplayPort::Position& at, Nanos clock);
  const std::vector<KeyReadAt>& key_reads() const { return key_reads_; }
  std::int64_t total_micros() const { return total_micros_; }
  // The key read a seek to `micros` lands on: the last at or before it, or the first (nothing
  // when the recording reads no key).
  std::optional<std::size_t> key_read_at(std::int64_t micros) const;
  // The last keyframe taken before the event `event` was answered.
  const Keyframe& keyframe_before(std::size_t event) const;
  // The snapshot of `k` (one of keyframes()), its pixels unpacked until another is asked for.
  const Snapshot& unpacked(const Keyframe& k);

 private:
  std::vector<Keyframe> keyframes_;
  std::vector<KeyReadAt> key_reads_;
  std::int64_t total_micros_ = 0;
  Nanos every_{0};                       // the keyframes' spacing on the viewer's clock
  std::optional<std::size_t> unpacked_;  // the keyframe whose pixels are unpacked
};

class ReplayViewer final : public ConsolePort {
 public:
  // What the viewer needs of the window it plays in.
  struct Window {
    ConsolePort& port;  // its clock, the beep, the frames and what the screen reads
    // Serves the window until `deadline` or a key in `keys` (the viewer's own queue, into which
    // the window's key filter puts every key); throws ProgramExit when the window is closed.
    std::function<void(Nanos deadline, const KeyQueue& keys)> wait;
    // The bar's line over the picture's lowest rows; empty: none.
    std::function<void(const std::string& line)> show_bar;
    // Answers the window's events (its close button, keys into `keys`) and returns soon, between
    // slices of a long run on to a seek; may throw ProgramExit as `wait` does. None: such a run
    // goes through unbroken.
    std::function<void(const KeyQueue& keys)> serve = {};
  };

  ReplayViewer(const Recording& recording, Window window);
  // With the recording's key reads gathered already (ReplayTimeline::gather).
  ReplayViewer(const Recording& recording, Window window,
               std::vector<ReplayTimeline::KeyReadAt> key_reads);
  ReplayViewer(const ReplayViewer&) = delete;
  ReplayViewer& operator=(const ReplayViewer&) = delete;

  // Where the window's keys go: the viewer reads them in its waits.
  KeyQueue& keys() { return keys_; }
  // The console the window shows.
  Console& console() { return console_; }
  const ReplayTimeline& timeline() const { return timeline_; }

  // Before run(): the viewer opens paused at `micros` of the recording.
  void open_at(std::int64_t micros);
  // A seek to `micros` from within the viewer's waits (its keys do this too).
  void seek(std::int64_t micros);

  // Plays until the run ends as the recorded one did (the game's ProgramExit, or RecordingEnded
  // where the recording stops), or until Escape or the window's close button (a ProgramExit from
  // outside the game). A recording the game does not follow throws Divergence.
  [[noreturn]] void run();

  // Where the viewer stands, for its bar and for tests.
  std::int64_t position_micros();
  bool paused() const { return paused_; }
  int speed() const { return speed_; }
  // The index of the last key read answered, if any.
  std::optional<std::size_t> last_key_read() const { return last_read_; }

  // ---- ConsolePort: the live port of the replay ----
  TimeOfDay local_time() override { return {}; }  // the replay answers it from the recording
  Nanos monotonic_now() override;
  void sleep_until(Nanos deadline) override;
  void beep() override;
  bool pace_block_copies() override { return true; }
  void key_starved(KeyQueue& queue) override;
  void display_quiet() override;
  void screen_reads(ScreenReads what) override;
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;

 private:
  struct SeekRequest {};

  Nanos live_now() { return window_.port.monotonic_now(); }
  // The recording's time at live time `now`.
  Nanos clock_at(Nanos now) const;
  // When, on the live clock, the recording's time reaches `at` (nothing while paused).
  std::optional<Nanos> live_when(Nanos at) const;
  // Starts the clock afresh at the recording's time `at`.
  void rebase(Nanos at);
  // The window's keys, each acted on; may throw SeekRequest or ProgramExit.
  void take_keys();
  void act(ViewerCommand c);
  void go_to_key_read(std::size_t read_index);
  void show_bar();
  // Serves the window until `until` (live clock) or a key; the bar kept up to date meanwhile.
  void wait_live(std::optional<Nanos> until);
  // Paused at a key read: serves the window until played, stepped or sought.
  void hold();
  // Between two steps of the run: a keyframe offered, and on the way to a seek, the window
  // served once each slice.
  void between_steps(Step next);

  Window window_;
  ReplayTimeline timeline_;

  // The recording's time: fast_ runs it as far as the game's waits take it (a seek on its way),
  // else it is base_at_ at live time base_live_ and runs at the speed unless paused. Declared
  // before the replay, which reads the clock as it is made.
  bool fast_ = true;
  Nanos fast_clock_{0};
  Nanos base_at_{0};
  Nanos base_live_{0};
  int speed_ = kViewerNormalSpeed;
  bool paused_ = false;

  ReplayPort replay_;
  Console console_;
  GameState state_;
  Game game_;
  KeyQueue keys_;

  std::optional<std::size_t> target_;  // the key read (of timeline().key_reads()) a seek lands on
  bool restore_ = true;                // run() starts the next pass from a keyframe
  std::optional<std::size_t> last_read_;  // the last key read answered
  std::optional<Nanos> bar_until_;        // on the live clock
  Nanos served_{0};                       // when the window's last wait ended
  Nanos slice_began_{0};                  // on the live clock: the fast run's current slice
  std::string bar_shown_;
};

}  // namespace kazum::replay
