#include "platform/replay/replay_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/driver.h"
#include "platform/common/trace.h"

namespace kazum::replay {
namespace {

using namespace std::chrono_literals;

// While the bar shows, its time is brought up to date this often.
constexpr Nanos kBarRefresh = 250ms;
// A wait with nothing due still looks again after this long.
constexpr Nanos kIdle = 1s;
// A sleep shorter than kShortSleep of live time, within kServeEvery of the window's last wait,
// goes on at once: at x8 the melt's block copies ask for 62 us each, less than serving the window
// takes on a loaded machine. The game's own deadlines (the copies' pace, the recorded keys' times)
// take up what was run ahead, at its next sleep that is long enough.
constexpr Nanos kShortSleep = 1ms;
constexpr Nanos kServeEvery = 4ms;

std::int64_t micros_of(Nanos t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t).count();
}

// On the way to a seek, the run goes this long between two servings of the window: a far seek
// in a long recording (an hour's takes seconds) neither freezes the window nor holds the page.
constexpr Nanos kSlice = 10ms;

}  // namespace

ViewerCommand viewer_command(const Key& key) {
  if (key.kind == Key::Kind::kChar) {
    switch (key.code) {
      case ' ': return ViewerCommand::kPlayPause;
      case '.': return ViewerCommand::kStep;
      case 27: return ViewerCommand::kLeave;
      default: return ViewerCommand::kNone;
    }
  }
  if (key.kind != Key::Kind::kExtended) return ViewerCommand::kNone;
  switch (key.code) {
    case scan::kLeft: return ViewerCommand::kBack5;
    case scan::kRight: return ViewerCommand::kAhead5;
    case scan::kPageUp: return ViewerCommand::kBack30;
    case scan::kPageDown: return ViewerCommand::kAhead30;
    case scan::kHome: return ViewerCommand::kStart;
    case scan::kEnd: return ViewerCommand::kEnd;
    case scan::kUp: return ViewerCommand::kFaster;
    case scan::kDown: return ViewerCommand::kSlower;
    default: return ViewerCommand::kNone;
  }
}

std::string viewer_bar(std::int64_t at_micros, std::int64_t total_micros, int speed, bool paused) {
  constexpr int kGauge = 24;
  const std::int64_t total = std::max<std::int64_t>(total_micros, 0);
  const std::int64_t at = std::clamp<std::int64_t>(at_micros, 0, total);
  char gauge[kGauge + 1];
  const auto filled = static_cast<int>(total > 0 ? at * kGauge / total : 0);
  for (int i = 0; i < kGauge; ++i) gauge[i] = i < filled ? '#' : '-';
  gauge[kGauge] = '\0';
  static constexpr const char* kSpeedNames[] = {"  x1/4", "  x1/2", "", "  x2", "  x4", "  x8"};
  const bool known = speed >= 0 && speed < static_cast<int>(std::size(kSpeedNames));
  // Whole seconds as minutes and seconds; the recording's bound on a time keeps them in range.
  const auto seconds = [](std::int64_t micros) {
    return static_cast<long long>(micros / 1'000'000);
  };
  char line[96];
  std::snprintf(line, sizeof line, "[%s] %lld:%02lld / %lld:%02lld%s%s", gauge, seconds(at) / 60,
                seconds(at) % 60, seconds(total) / 60, seconds(total) % 60,
                known ? kSpeedNames[speed] : "", paused ? "  paused" : "");
  return line;
}

// ---------------------------------------------------------------- ReplayTimeline

void ReplayTimeline::gather(const std::vector<Event>& events, std::size_t from, std::size_t to,
                            std::vector<KeyReadAt>& into) {
  // Counted first, then written in place with no call in the loop: on the page a call that may
  // throw costs a trip through JavaScript (pushed one by one, half a million reads took 50 ms).
  const auto begin = events.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = events.begin() + static_cast<std::ptrdiff_t>(to);
  std::size_t read = into.size();
  into.resize(read + static_cast<std::size_t>(std::count_if(begin, end, [](const Event& e) {
                return e.kind == Event::Kind::kKeyRead;
              })));
  for (std::size_t i = from; i < to; ++i) {
    if (events[i].kind == Event::Kind::kKeyRead)
      into[read++] = {i, events[i].micros, events[i].digest};
  }
}

std::vector<ReplayTimeline::KeyReadAt> ReplayTimeline::key_reads_of(const Recording& recording) {
  std::vector<KeyReadAt> reads;
  gather(recording.events, 0, recording.events.size(), reads);
  return reads;
}

ReplayTimeline::ReplayTimeline(const Recording& recording)
    : ReplayTimeline(recording, key_reads_of(recording)) {}

ReplayTimeline::ReplayTimeline(const Recording& recording, std::vector<KeyReadAt> key_reads)
    : key_reads_(std::move(key_reads)) {
  total_micros_ = recording.events.empty() ? 0 : recording.events.back().micros;
  every_ = std::chrono::microseconds(
      std::max(kKeyframeEvery, total_micros_ / static_cast<std::int64_t>(kMostKeyframes)));
}

void ReplayTimeline::offer(const Game& game, Step next, const ReplayPort::Position& at,
                           Nanos clock) {
  if (!keyframes_.empty() &&
      (at.next <= keyframes_.back().position.next || clock - keyframes_.back().clock < every_)) {
    return;
  }
  Keyframe k{take_snapshot(game, next), {}, at, clock};
  const std::vector<std::uint8_t>& pixels = k.snapshot.console.pixels;
  std::vector<std::uint8_t>& runs = k.pixel_runs;
  for (std::size_t i = 0; i < pixels.size() && runs.size() < pixels.size();) {
    std::size_t n = 1;
    while (n < 255 && i + n < pixels.size() && pixels[i + n] == pixels[i]) ++n;
    runs.push_back(static_cast<std::uint8_t>(n));
    runs.push_back(pixels[i]);
    i += n;
  }
  if (runs.size() < pixels.size()) {
    std::vector<std::uint8_t>().swap(k.snapshot.console.pixels);
  } else {
    std::vector<std::uint8_t>().swap(runs);
  }
  runs.shrink_to_fit();
  keyframes_.push_back(std::move(k));
}

const Snapshot& ReplayTimeline::unpacked(const Keyframe& k) {
  const auto index = static_cast<std::size_t>(&k - keyframes_.data());
  if (unpacked_ && *unpacked_ != index && !keyframes_[*unpacked_].pixel_runs.empty())
    std::vector<std::uint8_t>().swap(keyframes_[*unpacked_].snapshot.console.pixels);
  unpacked_ = index;
  Keyframe& f = keyframes_[index];
  const std::vector<std::uint8_t>& runs = f.pixel_runs;
  std::vector<std::uint8_t>& pixels = f.snapshot.console.pixels;
  if (!runs.empty() && pixels.empty()) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < runs.size(); i += 2) n += runs[i];
    pixels.resize(n);
    for (std::size_t i = 0, at = 0; i + 1 < runs.size(); at += runs[i], i += 2)
      std::memset(pixels.data() + at, runs[i + 1], runs[i]);
  }
  return f.snapshot;
}

std::size_t ReplayTimeline::Keyframe::bytes() const {
  return snapshot.console.pixels.capacity() + pixel_runs.capacity();
}

std::optional<std::size_t> ReplayTimeline::key_read_at(std::int64_t micros) const {
  if (key_reads_.empty()) return std::nullopt;
  const auto after =
      std::upper_bound(key_reads_.begin(), key_reads_.end(), micros,
                       [](std::int64_t m, const KeyReadAt& r) { return m < r.micros; });
  if (after == key_reads_.begin()) return 0;
  return static_cast<std::size_t>(after - key_reads_.begin() - 1);
}

const ReplayTimeline::Keyframe& ReplayTimeline::keyframe_before(std::size_t event) const {
  // The first keyframe, at the run's start, stands before every event.
  auto after =
      std::upper_bound(keyframes_.begin() + 1, keyframes_.end(), event,
                       [](std::size_t e, const Keyframe& k) { return e < k.position.next; });
  return *(after - 1);
}

// ---------------------------------------------------------------- ReplayViewer

ReplayViewer::ReplayViewer(const Recording& recording, Window window)
    : ReplayViewer(recording, std::move(window), ReplayTimeline::key_reads_of(recording)) {}

ReplayViewer::ReplayViewer(const Recording& recording, Window window,
                           std::vector<ReplayTimeline::KeyReadAt> key_reads)
    : window_(std::move(window)),
      timeline_(recording, std::move(key_reads)),
      replay_(recording, this),
      console_(replay_),
      game_{console_, state_} {}

Nanos ReplayViewer::clock_at(Nanos now) const {
  if (paused_) return base_at_;
  return base_at_ + (now - base_live_) * kViewerSpeedQuarters[speed_] / 4;
}

std::optional<Nanos> ReplayViewer::live_when(Nanos at) const {
  if (paused_) return std::nullopt;
  if (at <= base_at_) return base_live_;
  return base_live_ + (at - base_at_) * 4 / kViewerSpeedQuarters[speed_];
}

void ReplayViewer::rebase(Nanos at) {
  base_at_ = at;
  base_live_ = live_now();
}

Nanos ReplayViewer::monotonic_now() { return fast_ ? fast_clock_ : clock_at(live_now()); }

std::int64_t ReplayViewer::position_micros() {
  return std::clamp<std::int64_t>(micros_of(monotonic_now()), 0, timeline_.total_micros());
}

void ReplayViewer::open_at(std::int64_t micros) {
  paused_ = true;
  if (const std::optional<std::size_t> read = timeline_.key_read_at(micros)) target_ = *read;
  bar_until_ = live_now() + kViewerBarLasts;
}

void ReplayViewer::sleep_until(Nanos deadline) {
  for (;;) {
    if (!fast_) take_keys();
    if (fast_) {
      fast_clock_ = std::max(fast_clock_, deadline);
      return;
    }
    const Nanos now = live_now();
    if (!paused_ && clock_at(now) >= deadline) return;
    const std::optional<Nanos> when = live_when(deadline);
    if (when && *when - now < kShortSleep && now - served_ < kServeEvery) return;
    wait_live(when);
  }
}

void ReplayViewer::key_starved(KeyQueue& /*queue*/) {
  // Never asked: the replay puts every key the game reads into the queue itself.
}

void ReplayViewer::beep() {
  if (!fast_) window_.port.beep();
}

void ReplayViewer::display_quiet() {
  if (!fast_) window_.port.display_quiet();
}

void ReplayViewer::screen_reads(ScreenReads what) { window_.port.screen_reads(what); }

void ReplayViewer::after_key_read(KeyRead /*read*/, const std::optional<Key>& /*key*/,
                                  const Console& /*console*/) {
  last_read_ = replay_.key_reads() - 1;
  if (!fast_ || !target_ || *last_read_ < *target_) return;
  // Landed: the screen is the one the recording holds at this read.
  fast_ = false;
  target_.reset();
  rebase(fast_clock_);
  platform::trace("replay-landed", live_now(), std::to_string(*last_read_));
  show_bar();
  window_.port.display_quiet();
  if (paused_) hold();
}

void ReplayViewer::between_steps(Step next) {
  timeline_.offer(game_, next, replay_.position(), monotonic_now());
  if (!fast_ || !window_.serve || live_now() - slice_began_ < kSlice) return;
  window_.serve(keys_);
  take_keys();  // Escape leaves at once; another seek goes there instead
  bar_until_ = live_now() + kViewerBarLasts;  // the bar shows how far the run has come
  show_bar();
  slice_began_ = live_now();
}

void ReplayViewer::hold() {
  while (paused_ && !fast_) {
    take_keys();
    if (!paused_ || fast_) return;
    wait_live(std::nullopt);
  }
}

void ReplayViewer::wait_live(std::optional<Nanos> until) {
  const Nanos now = live_now();
  Nanos deadline = until.value_or(now + kIdle);
  if (bar_until_) deadline = std::min({deadline, *bar_until_, now + kBarRefresh});
  window_.wait(deadline, keys_);
  served_ = live_now();
  show_bar();
}

void ReplayViewer::show_bar() {
  const Nanos now = live_now();
  std::string line;
  if (bar_until_ && now < *bar_until_) {
    line = viewer_bar(position_micros(), timeline_.total_micros(), speed_, paused_);
  } else {
    bar_until_.reset();
  }
  if (line == bar_shown_) return;
  bar_shown_ = line;
  if (window_.show_bar) window_.show_bar(line);
}

void ReplayViewer::take_keys() {
  while (const std::optional<Key> k = keys_.pop()) {
    const ViewerCommand c = viewer_command(*k);
    if (c == ViewerCommand::kNone) continue;
    bar_until_ = live_now() + kViewerBarLasts;
    act(c);
    show_bar();
  }
}

void ReplayViewer::act(ViewerCommand c) {
  constexpr std::int64_t k5s = 5'000'000;
  constexpr std::int64_t k30s = 30'000'000;
  switch (c) {
    case ViewerCommand::kNone: return;
    case ViewerCommand::kLeave: throw ProgramExit{0, true};
    case ViewerCommand::kPlayPause:
      if (paused_) {
        paused_ = false;
        base_live_ = live_now();
      } else {
        rebase(clock_at(live_now()));
        paused_ = true;
      }
      platform::trace(paused_ ? "replay-paused" : "replay-playing", live_now(),
                      std::to_string(speed_));
      return;
    case ViewerCommand::kStep: {
      if (!paused_) return;
      const std::size_t next = last_read_ ? *last_read_ + 1 : 0;
      if (next < timeline_.key_reads().size()) go_to_key_read(next);
      return;
    }
    case ViewerCommand::kBack5: seek(position_micros() - k5s); return;
    case ViewerCommand::kAhead5: seek(position_micros() + k5s); return;
    case ViewerCommand::kBack30: seek(position_micros() - k30s); return;
    case ViewerCommand::kAhead30: seek(position_micros() + k30s); return;
    case ViewerCommand::kStart: seek(0); return;
    case ViewerCommand::kEnd: seek(timeline_.total_micros()); return;
    case ViewerCommand::kFaster:
    case ViewerCommand::kSlower: {
      const int last = static_cast<int>(std::size(kViewerSpeedQuarters)) - 1;
      rebase(clock_at(live_now()));
      speed_ = std::clamp(speed_ + (c == ViewerCommand::kFaster ? 1 : -1), 0, last);
      return;
    }
  }
}

void ReplayViewer::seek(std::int64_t micros) {
  const std::optional<std::size_t> read =
      timeline_.key_read_at(std::clamp<std::int64_t>(micros, 0, timeline_.total_micros()));
  if (read) go_to_key_read(*read);
}

void ReplayViewer::go_to_key_read(std::size_t read_index) {
  target_ = read_index;
  const std::size_t event = timeline_.key_reads()[read_index].event;
  const std::size_t next = replay_.next_event();
  // Ahead, with no keyframe between here and there: the run goes on from where it stands.
  if (!restore_ && event >= next && timeline_.keyframe_before(event).position.next <= next) {
    fast_clock_ = monotonic_now();
    if (!fast_) slice_began_ = live_now();
    fast_ = true;
    return;
  }
  restore_ = true;
  throw SeekRequest{};
}

void ReplayViewer::run() {
  for (;;) {
    Step next = Step::start;
    if (restore_) {
      restore_ = false;
      // Before the run has begun, the fresh console is the start's; it is the first keyframe.
      Nanos clock{0};
      const std::vector<ReplayTimeline::Keyframe>& frames = timeline_.keyframes();
      if (!frames.empty()) {
        const ReplayTimeline::Keyframe& from =
            target_ ? timeline_.keyframe_before(timeline_.key_reads()[*target_].event)
                    : frames.front();
        next = restore_snapshot(game_, timeline_.unpacked(from));
        replay_.seek(from.position);
        last_read_.reset();
        if (from.position.key_reads > 0) last_read_ = from.position.key_reads - 1;
        clock = from.clock;
      }
      fast_ = target_.has_value();
      fast_clock_ = clock;
      rebase(clock);
      slice_began_ = live_now();
      if (!fast_) window_.port.display_quiet();
    }
    try {
      run_steps(game_, next, [this](Step s) {
        between_steps(s);
        return false;
      });
    } catch (const SeekRequest&) {
    } catch (const ProgramExit& e) {
      if (!e.from_machine) platform::trace("replay-ended", live_now());
      throw;
    }
  }
}

}  // namespace kazum::replay
