// Recorded runs. A run differs from another only by what the console reads from the machine:
// its key reads (empty polls included) and its time-of-day readings. A recording keeps those, in
// order, each with the time since the start and, for a key read, a digest of the screen at that
// moment; a replay answers the same reads from it and compares the digests, so a game that
// behaves otherwise is caught at the first read where it does. The file is text, one event a
// line (docs/replays.md).
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "console/key_queue.h"
#include "console/port.h"

namespace kazum::replay {

inline constexpr char kMagic[] = "kazum-replay";
inline constexpr int kFormatVersion = 1;

struct Event {
  enum class Kind : std::uint8_t { kKeyRead, kTime, kEnd, kQuit };
  Kind kind = Kind::kKeyRead;
  std::int64_t micros = 0;  // since the run's start, on the monotonic clock
  // kKeyRead
  KeyRead read = KeyRead::kPoll;
  std::optional<Key> key;  // nothing: an empty poll
  std::uint64_t digest = 0;
  // kTime: the reading, given `repeat` times in a row
  TimeOfDay time;
  std::uint32_t repeat = 1;
  // kEnd (the game's own end) and kQuit (the machine ended the run): the exit code
  int code = 0;
  int line = 0;  // where it stands in the file, 1-based; 0 when not read from one
};

struct Recording {
  int format_version = kFormatVersion;
  std::string game_version;
  std::vector<Event> events;
};

// Why a file cannot be used: the line (0 for the file as a whole) and what is wrong.
struct FormatError {
  int line = 0;
  std::string what;
};

// Reads a recording from the file's whole text. Never throws on bad input.
struct ParseResult {
  std::optional<Recording> recording;
  FormatError error;
};
ParseResult parse(std::string_view text);

// One event line as the file holds it (its newline and any CR already taken off): the event, or
// nothing with `why` saying what is wrong. Online play carries the same lines.
std::optional<Event> parse_event_line(std::string_view line, std::string& why);

// The first line, and one line per event, as the file holds them (each ends with a newline).
std::string header_line(std::string_view game_version);
std::string event_line(const Event& e);

// The words the lines are made of (online play's messages too): words_of splits a line at
// blanks, past 9 words leaving the rest whole (no line has that many).
std::vector<std::string_view> words_of(std::string_view line);
// A word of digits (in `base`, no sign) with a value from `low` to `high`.
template <class T>
std::optional<T> number(std::string_view word, T low, T high, int base = 10) {
  T value{};
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
  if (ec != std::errc() || ptr != end || word.empty() || word[0] == '+' || word[0] == '-')
    return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}
// A key read's key: "c<code>", "x<scan code>", "b" (the break key), "-" (none); `ok` false for
// a word that is none of those.
std::string key_word(const std::optional<Key>& key);
struct KeyWord {
  bool ok = false;
  std::optional<Key> key;
};
KeyWord key_of(std::string_view word);

// How a read or an event is written in messages: "a poll that found nothing", "the key 'a'"...
std::string describe(const Event& e);
std::string describe_read(KeyRead read, const std::optional<Key>& key);

// ---------------------------------------------------------------- recording

// Readings of the same time of day in a row, kept as one event (with its count) until a
// different one comes: the melt reads the clock 10 000 times in 2.5 s.
class TimeRun {
 public:
  // A reading at `micros` since the start: the run it ends, to be written, if it ends one.
  std::optional<Event> add(const TimeOfDay& t, std::int64_t micros);
  // The run so far, ended; nothing when there is none.
  std::optional<Event> take() { return std::exchange(pending_, std::nullopt); }

 private:
  std::optional<Event> pending_;
};

// Where a recording's lines go: a file, the page's memory, a network peer.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // One line (with its newline); `flush`: it must reach its destination now.
  virtual void write(std::string_view line, bool flush) = 0;
};

// Lines into a C stream (a file). They wait in a buffer of the sink's own and go out whole, at a
// flush or once 64 KB wait, with the stream's own buffering off: stdio's buffer goes out when
// full, in the middle of a line, and a run killed then left half a line. A stream that cannot
// take them (a full disk) is told once to `on_error` (why, from the system), and given nothing
// more, so the file keeps what it had: whole lines, the last maybe cut by the failed write.
class FileSink : public EventSink {
 public:
  explicit FileSink(std::FILE* out, std::function<void(const std::string& why)> on_error = {});
  ~FileSink();  // what waits goes out
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void write(std::string_view line, bool flush) override;

 private:
  void write_out();

  std::FILE* out_;
  std::function<void(const std::string&)> on_error_;
  std::string waiting_;
  bool failed_ = false;
};

// Lines kept in memory: the whole recording so far in text().
class StringSink : public EventSink {
 public:
  void write(std::string_view line, bool /*flush*/) override { text_.append(line); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Wraps the port a run plays on and writes every read to `out` as it happens: a key read is
// flushed at once, and the time readings of an effect at least every kFlushEvery of the run, so
// a run that ends in any way leaves a file that replays up to its last key, or close to where
// the effect stood. Readings of the same time of day in a row are written as one line when the
// next differs.
class RecordingPort : public ConsolePort {
 public:
  static constexpr Nanos kFlushEvery = std::chrono::milliseconds(100);

  // An empty `game_version` writes no header: a network peer's hello has said it.
  RecordingPort(ConsolePort& inner, EventSink& out, std::string_view game_version);
  RecordingPort(const RecordingPort&) = delete;
  RecordingPort& operator=(const RecordingPort&) = delete;

  // The run ended: by the game's own end (`machine` false) or by the machine. Writes the last
  // line. Later calls do nothing.
  void finish(int exit_code, bool machine);

  TimeOfDay local_time() override;
  Nanos monotonic_now() override { return inner_.monotonic_now(); }
  void sleep_until(Nanos deadline) override { inner_.sleep_until(deadline); }
  void beep() override { inner_.beep(); }
  bool pace_block_copies() override { return inner_.pace_block_copies(); }
  void key_starved(KeyQueue& queue) override { inner_.key_starved(queue); }
  void display_quiet() override { inner_.display_quiet(); }
  void screen_reads(ScreenReads what) override { inner_.screen_reads(what); }
  void before_key_read(KeyRead read, KeyQueue& queue) override;
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;

 protected:
  // Writes the time readings waiting for a different one (a peer waits for them).
  void flush_time();

  ConsolePort& inner_;

 private:
  std::int64_t micros_now();
  void write(const Event& e, bool flush);

  EventSink& out_;
  Nanos start_;
  Nanos flushed_;  // when the sink was last told to flush
  TimeRun times_;
  bool finished_ = false;
};

// ---------------------------------------------------------------- replaying

// The game did not do what the recording says at event `index` (0-based) of the file's line
// `line`: the message says what was recorded and what the game showed or read.
struct Divergence : std::runtime_error {
  Divergence(std::size_t event_index, int file_line, const std::string& message)
      : std::runtime_error(message), index(event_index), line(file_line) {}
  std::size_t index;
  int line;
};

// The recording has no more events: the run it recorded stopped here (cut short, or ended by
// the machine). `code` is what the replay should end with.
struct RecordingEnded {
  int code = 0;
};

// Where a replay's events come from: a recording read whole, or online play's link, which brings
// the host's as its run makes them.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // The event the next read is answered from, once it is there; null when there are no more.
  virtual const Event* next() = 0;
  // That event is answered: the one after it is next.
  virtual void pop() = 0;
};

// Answers the console's reads from a recording. With a `live` port (a window) it plays at the
// recorded pace: a key arrives when it did, and the game's own sleeps are the live port's, so
// the window shows what it showed; the live port's keys never reach the game. Without one it
// runs on a clock of its own that only its sleeps move: as fast as the machine allows.
class ReplayPort : public ConsolePort {
 public:
  ReplayPort(const Recording& recording, ConsolePort* live);
  // From a source that never ends (online play's): no screens' digests are kept.
  ReplayPort(EventSource& events, ConsolePort* live);

  // The run ended by the game's own end with `exit_code`: throws Divergence when the recording
  // goes on or ended otherwise.
  void game_ended(int exit_code);

  // Off: the screens are not compared, only recorded (digests()), for rerecord.
  void compare_screens(bool on) { compare_screens_ = on; }
  const std::vector<std::uint64_t>& digests() const { return screens_; }

  // What was replayed so far, for the summary.
  std::size_t key_reads() const { return key_reads_; }
  std::size_t keys() const { return keys_; }
  std::size_t time_readings() const { return time_readings_; }
  std::size_t screens() const;  // different screens among the key reads
  // A source's event of `micros` arrived at `at` on the live clock: the replay answers
  // it no later than that, its clock's start moving back as far as needed. A guest of online
  // play starts after its host (its window opens meanwhile) and would otherwise trail the host
  // by that much for the whole run.
  void arrived(std::int64_t micros, Nanos at) {
    start_ = std::min(start_, at - std::chrono::microseconds(micros));
  }
  // The index of the event the next read is answered from.
  std::size_t next_event() const { return answered_; }

  // Where the replay stands in the recording: what a snapshot of the run keeps beside the game's
  // state (game/snapshot.h), taken between two steps.
  struct Position {
    std::size_t next = 0;          // the next event to answer
    std::uint32_t time_given = 0;  // of its repeats, when it is a time reading
    Nanos clock{0};                // the clock of a port without a live one
    std::size_t key_reads = 0;
    std::size_t keys = 0;
    std::size_t time_readings = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };
  Position position() const;
  // Goes to `p`, back or ahead, taken on this port or another over the same recording. Of the
  // screens' digests, those of reads after `p` go; a port that has read fewer keeps its own.
  void seek(const Position& p);

  TimeOfDay local_time() override;
  Nanos monotonic_now() override;
  void sleep_until(Nanos deadline) override;
  void beep() override;
  bool pace_block_copies() override;
  void key_starved(KeyQueue& queue) override;
  void display_quiet() override;
  void screen_reads(ScreenReads what) override;
  void before_key_read(KeyRead read, KeyQueue& queue) override;
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;

 private:
  // The next event, which must be a key read: throws Divergence, or RecordingEnded at the end.
  const Event& next_key_read(KeyRead read);
  [[noreturn]] void diverge(const std::string& what_the_game_did);
  // The recording has no more events for what the game did: RecordingEnded, or Divergence when
  // the recording ends with the game's own end.
  [[noreturn]] void ended(const std::string& what_the_game_did);
  void wait_until_recorded(const Event& e);

  struct RecordingSource final : EventSource {
    explicit RecordingSource(const Recording& r) : rec(r) {}
    const Event* next() override { return at < rec.events.size() ? &rec.events[at] : nullptr; }
    void pop() override { ++at; }
    const Recording& rec;
    std::size_t at = 0;
  };
  std::optional<RecordingSource> recording_;
  EventSource& source_;
  ConsolePort* live_;
  std::size_t answered_ = 0;      // events answered so far
  std::uint32_t time_given_ = 0;  // of the next event's repeats, when it is a time reading
  std::optional<Key> read_key_;   // the key the current read was given, if any
  Nanos clock_{0};                // without a live port
  Nanos start_{0};                // the live clock at the start
  std::size_t key_reads_ = 0;
  std::size_t keys_ = 0;
  std::vector<std::uint64_t> screens_;  // the digest of every key read so far, from a recording
  bool compare_screens_ = true;
  std::size_t time_readings_ = 0;
};

// Replays `recording` headless through `game` (which runs the whole game on a console) and
// compares every digest. Returns the one-line summary; throws Divergence at the first difference.
std::string check(const Recording& recording, std::string_view file_name,
                  const std::function<void(Console&)>& game);

// Replays `recording` through `game` with its keys and times, and returns the file anew with the
// screens the game shows now: what a deliberate change of behaviour makes of a recording.
// Throws Divergence when the game reads otherwise than recorded (that change needs new play).
std::string rerecord(const Recording& recording, std::string_view game_version,
                     const std::function<void(Console&)>& game);

}  // namespace kazum::replay
