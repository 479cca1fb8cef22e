/*
 * Turns a run's events into lines of text and back, records a run as it is played, and answers a
 * game from events recorded earlier. Text goes through words_of and event_of into a Recording, and
 * event_line writes the same form, so the reading and writing halves must change together.
 * RecordingPort stands between the game and an inner port and writes an event for what the game
 * was given, with equal clock readings in a row gathered into one. ReplayPort looks at the
 * source's next event, lets the game make its read, and pops the event once the two agree;
 * otherwise it throws Divergence, or RecordingEnded where the recording stops.
 */
#include "platform/replay/replay.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <utility>

#include "console/console.h"

namespace kazum::replay {

// ---------------------------------------------------------------- reading

std::vector<std::string_view> words_of(std::string_view line) {
  // The words are views into `line`, so they last no longer than its text. Scanning stops at nine
  // words: a line of twenty gives nine, which fails the exact word counts the callers ask for.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of a line leave start == i and add nothing, so no word is empty; parse and
    // event_of look at a word's first character on the strength of that.
    if (i > start) words.push_back(line.substr(start, i - start));
    if (words.size() > 8) break;  // no line has that many: it is malformed anyway
  }
  return words;
}

namespace {

// A word of digits only that number() refused: it is too large (or too small) rather than no
// number, and is told so.
bool out_of_range(std::string_view word) {
  // "0" given as a count passes here, being digits below the lower bound; "-5" does not, and is
  // told as no number at all.
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The letters are those read_letter writes; a new kind of read needs both.
std::optional<KeyRead> read_of(std::string_view w) {
  if (w == "p") return KeyRead::kPoll;
  if (w == "w") return KeyRead::kWait;
  if (w == "e") return KeyRead::kEdit;
  return std::nullopt;
}

}  // namespace

// Undoes key_word. The result tells two empty cases apart: "-" is well formed and means no key,
// while a default KeyWord, its ok unset, means the word is malformed. "c65" gives character 65 and
// "x72" extended key 72; a bare "c" or "c256" is refused.
KeyWord key_of(std::string_view w) {
  if (w == "-") return {true, std::nullopt};
  if (w == "b") return {true, Key::break_key()};
  if (w.size() < 2 || (w[0] != 'c' && w[0] != 'x')) return {};
  const auto code = number<int>(w.substr(1), 0, 255);
  if (!code) return {};
  const auto c = static_cast<std::uint8_t>(*code);
  return {true, w[0] == 'c' ? Key::character(c) : Key::extended(c)};
}

namespace {

// "HH:MM:SS.CC"
std::optional<TimeOfDay> time_of(std::string_view w) {
  // The length is checked first, so the fixed positions below exist. "09:05:07.30" gives 9, 5, 7
  // and 30; "9:05:07.30" has ten characters and is refused, which is why time_text pads each
  // field.
  if (w.size() != 11 || w[2] != ':' || w[5] != ':' || w[8] != '.') return std::nullopt;
  const auto h = number<int>(w.substr(0, 2), 0, 23);
  const auto m = number<int>(w.substr(3, 2), 0, 59);
  const auto s = number<int>(w.substr(6, 2), 0, 59);
  const auto c = number<int>(w.substr(9, 2), 0, 99);
  if (!h || !m || !s || !c) return std::nullopt;
  return TimeOfDay{*h, *m, *s, *c};
}

// One event line; nothing when it is malformed (`why` says how).
std::optional<Event> event_of(std::string_view line, std::string& why) {
  const std::vector<std::string_view> w = words_of(line);
  // Some 31 years. The bound keeps every sum made of a time read far from overflowing: as
  // nanoseconds added to a live clock's start, and in the summary's minutes and seconds.
  constexpr std::int64_t kMaxMicros = 1'000'000'000'000'000;
  Event e;
  // The largest time, 10^15 microseconds, is 10^18 nanoseconds, about a ninth of what 64 signed
  // bits hold.
  const auto micros = w.size() >= 2 ? number<std::int64_t>(w[1], 0, kMaxMicros) : std::nullopt;
  // An empty line leaves `why` untouched; parse skips such lines before calling, and
  // parse_event_line puts in its own words.
  if (w.empty()) return std::nullopt;
  if (!micros) {
    // Words quoted from the input are cut (24 characters here, 20 for an unknown event), so a huge
    // line cannot make a huge message.
    why = w.size() >= 2 && out_of_range(w[1])
              ? "its time " + std::string(w[1].substr(0, 24)) +
                    " is out of range (0 to 1000000000000000 microseconds)"
              : "no time (microseconds since the start) after \"" + std::string(w[0]) + "\"";
    return std::nullopt;
  }
  e.micros = *micros;
  if (w[0] == "k") {
    e.kind = Event::Kind::kKeyRead;
    const auto read = w.size() == 5 ? read_of(w[2]) : std::nullopt;
    const KeyWord key = w.size() == 5 ? key_of(w[3]) : KeyWord{};
    // Exactly 16 hexadecimal digits, as digest_text writes them: a digest that lost a digit is
    // refused instead of being read as a smaller number.
    const auto digest = w.size() == 5 && w[4].size() == 16
                            ? number<std::uint64_t>(w[4], 0, ~0ull, 16)
                            : std::nullopt;
    if (!read || !key.ok || !digest) {
      why = "a key read is \"k TIME p|w|e KEY DIGEST\"";
      return std::nullopt;
    }
    e.read = *read;
    e.key = key.key;
    e.digest = *digest;
    // From here on a key event without a key is a poll that found none; a wait or an edit has one.
    if (e.read != KeyRead::kPoll && !e.key) {
      why = "only a poll can find no key";
      return std::nullopt;
    }
    if (e.read == KeyRead::kPoll && e.key && e.key->kind == Key::Kind::kBreak) {
      why = "a poll never gives the break key";
      return std::nullopt;
    }
    return e;
  }
  if (w[0] == "t") {
    e.kind = Event::Kind::kTime;
    constexpr std::uint32_t kMostRepeats = 1'000'000'000;  // TimeRun's own bound
    const auto time = w.size() == 4 ? time_of(w[2]) : std::nullopt;
    const auto repeat = w.size() == 4 ? number<std::uint32_t>(w[3], 1, kMostRepeats) : std::nullopt;
    // The count gets its own message only when the time is good: "t 5 10:00:00.00 0" is told that
    // 0 is out of range, while a bad time falls to the general message below. A set `time` also
    // means there are four words, so w[3] exists.
    if (time && !repeat && out_of_range(w[3])) {
      why = "a time reading's count " + std::string(w[3].substr(0, 24)) +
            " is out of range (1 to 1000000000)";
      return std::nullopt;
    }
    if (!time || !repeat) {
      why = "a time reading is \"t TIME HH:MM:SS.CC COUNT\"";
      return std::nullopt;
    }
    e.time = *time;
    e.repeat = *repeat;
    return e;
  }
  // Both ends have the same form; the first word alone tells the game's own end from one that came
  // from outside.
  if (w[0] == "end" || w[0] == "quit") {
    e.kind = w[0] == "end" ? Event::Kind::kEnd : Event::Kind::kQuit;
    const auto code = w.size() == 3 ? number<int>(w[2], 0, 255) : std::nullopt;
    if (!code) {
      why = "an end is \"" + std::string(w[0]) + " TIME CODE\" with an exit code of 0 to 255";
      return std::nullopt;
    }
    e.code = *code;
    return e;
  }
  why = "unknown event \"" + std::string(w[0].substr(0, 20)) + "\"";
  return std::nullopt;
}

ParseResult failure(int line, std::string what) { return {std::nullopt, {line, std::move(what)}}; }

}  // namespace

// ---------------------------------------------------------------- writing

std::string key_word(const std::optional<Key>& key) {
  if (!key) return "-";
  switch (key->kind) {
    case Key::Kind::kBreak: return "b";
    case Key::Kind::kChar: return "c" + std::to_string(key->code);
    case Key::Kind::kExtended: return "x" + std::to_string(key->code);
  }
  return "-";
}

namespace {

char read_letter(KeyRead read) {
  switch (read) {
    case KeyRead::kPoll: return 'p';
    case KeyRead::kWait: return 'w';
    case KeyRead::kEdit: return 'e';
  }
  return 'p';
}

std::string time_text(const TimeOfDay& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", t.hours, t.minutes, t.seconds,
                t.hundredths);
  return buf;
}

// Padded with zeros to the 16 digits event_of insists on: 0x1f becomes 000000000000001f.
std::string digest_text(std::uint64_t digest) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, digest);
  return buf;
}

bool same_time(const TimeOfDay& a, const TimeOfDay& b) {
  return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
         a.hundredths == b.hundredths;
}

std::string key_name(const Key& k) {
  switch (k.kind) {
    case Key::Kind::kBreak: return "the break key";
    case Key::Kind::kExtended: return "the extended key " + std::to_string(k.code);
    case Key::Kind::kChar:
      // Codes 33 to 126 are shown as characters, 65 as 'A'. A space (32), control codes and those
      // from 127 up are told by number, as quotes around them would show little.
      if (k.code >= 33 && k.code < 127) return std::string("the key '") + char(k.code) + "'";
      return "the key " + std::to_string(k.code);
  }
  return "a key";
}

const char* read_name(KeyRead read) {
  switch (read) {
    case KeyRead::kPoll: return "a poll";
    case KeyRead::kWait: return "a key wait";
    case KeyRead::kEdit: return "the line editor";
  }
  return "a read";
}

// Whole minutes, then seconds to the nearest tenth, in whole numbers: the reader's bound on a
// time keeps them in range.
std::string seconds_text(std::int64_t micros) {
  char buf[48];
  // Rounded to tenths before the minutes are split off, so the seconds never show as 60.0:
  // 59,960,000 microseconds make 600 tenths, told as "1 min 0.0 s". A negative time counts as
  // zero.
  const std::int64_t tenths = (std::max<std::int64_t>(micros, 0) + 50'000) / 100'000;
  const std::int64_t minutes = tenths / 600;
  const std::int64_t rest = tenths % 600;
  if (minutes > 0) {
    std::snprintf(buf, sizeof buf, "%" PRId64 " min %" PRId64 ".%" PRId64 " s", minutes, rest / 10,
                  rest % 10);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%" PRId64 " s", rest / 10, rest % 10);
  }
  return buf;
}

}  // namespace

// Stops at the first bad line and returns no recording then. A good header with no events after it
// is a valid, empty recording.
ParseResult parse(std::string_view text) {
  if (text.empty()) return failure(0, "the file is empty");
  Recording rec;
  int line_no = 0;
  bool header = false;
  bool over = false;  // an end or quit was read
  std::int64_t last_micros = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    // A last line without its end of line is one the run was writing when it was killed (or the
    // disk filled): even a line that reads well may have lost digits of its count. The
    // recording was cut short before it.
    const bool cut = eol == std::string_view::npos;
    std::string_view line = text.substr(pos, cut ? std::string_view::npos : eol - pos);
    // Moved on before the line is looked at, since several paths below go straight to the next
    // line.
    pos = cut ? text.size() : eol + 1;
    ++line_no;
    // For files with CR LF line ends: words_of does not split at a carriage return, so it would
    // stay on the last word and make a digest 17 characters long.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      // The header must be the very first line; the skipping of blanks and comments starts only
      // after it.
      const std::vector<std::string_view> w = words_of(line);
      if (w.size() != 4 || w[0] != kMagic || w[2] != "kazum")
        return failure(line_no,
                       "not a kazum recording (its first line is not \"kazum-replay "
                       "VERSION kazum GAME-VERSION\")");
      // Versions from 1 up to kFormatVersion are accepted and kept in the recording. A newer one
      // is told as such before the check for a cut line, as that is the more useful reason.
      const auto version = number<int>(w[1], 1, std::numeric_limits<int>::max());
      if (!version) return failure(line_no, "not a kazum recording (a bad format version)");
      if (*version > kFormatVersion)
        return failure(line_no, "a newer format (version " + std::to_string(*version) +
                                    "; this game reads version " + std::to_string(kFormatVersion) +
                                    ")");
      if (cut) return failure(line_no, "not a kazum recording (its first line is cut short)");
      rec.format_version = *version;
      rec.game_version = std::string(w[3].substr(0, 32));
      header = true;
      continue;
    }
    // The cut line is dropped without an error and the events before it are returned, with no end
    // among them unless one was already read.
    if (cut) break;
    const std::vector<std::string_view> w = words_of(line);
    // Stands before the check of `over`, so blank lines and comments may still follow the run's
    // end.
    if (w.empty() || w[0].front() == '#') continue;  // blank lines and comments
    if (over) return failure(line_no, "an event after the run's end");
    std::string why;
    std::optional<Event> e = event_of(line, why);
    if (!e) return failure(line_no, why.empty() ? "a malformed line" : why);
    // Equal times are allowed, as several events can fall in one microsecond. The order lets a
    // replay wait for each event in turn without going back in time.
    if (e->micros < last_micros)
      return failure(line_no, "its time is earlier than the line before");
    last_micros = e->micros;
    // Kept for ReplayPort::diverge, which names the line in its message.
    e->line = line_no;
    over = e->kind == Event::Kind::kEnd || e->kind == Event::Kind::kQuit;
    rec.events.push_back(*e);
  }
  if (!header) return failure(0, "the file is empty");
  return {std::move(rec), {}};
}

// For a line that comes by itself. The rules that need the lines before it, times in order and
// nothing after the end, are parse's and are not checked here, and the event's line number is not
// set.
std::optional<Event> parse_event_line(std::string_view line, std::string& why) {
  std::optional<Event> e = event_of(line, why);
  if (!e && why.empty()) why = "an empty line";
  return e;
}

std::string header_line(std::string_view game_version) {
  // parse wants exactly four words, so `game_version` must be one word without blanks; "1.0 beta"
  // would make five and the file would not be read back.
  return std::string(kMagic) + " " + std::to_string(kFormatVersion) + " kazum " +
         std::string(game_version) + "\n";
}

// What is written here event_of must accept. An empty poll at 1500 microseconds gives "k 1500 p -
// " and 16 digits; the event's line number is not written.
std::string event_line(const Event& e) {
  const std::string t = std::to_string(e.micros);
  switch (e.kind) {
    case Event::Kind::kKeyRead:
      return "k " + t + " " + read_letter(e.read) + " " + key_word(e.key) + " " +
             digest_text(e.digest) + "\n";
    case Event::Kind::kTime:
      return "t " + t + " " + time_text(e.time) + " " + std::to_string(e.repeat) + "\n";
    case Event::Kind::kEnd: return "end " + t + " " + std::to_string(e.code) + "\n";
    case Event::Kind::kQuit: return "quit " + t + " " + std::to_string(e.code) + "\n";
  }
  return "\n";
}

std::string describe_read(KeyRead read, const std::optional<Key>& key) {
  if (!key) return std::string(read_name(read)) + " that found no key";
  return key_name(*key) + " read by " + read_name(read);
}

std::string describe(const Event& e) {
  switch (e.kind) {
    case Event::Kind::kKeyRead:
      return describe_read(e.read, e.key) + " (screen " + digest_text(e.digest) + ")";
    case Event::Kind::kTime: return "a time-of-day reading of " + time_text(e.time);
    case Event::Kind::kEnd: return "the game's end with exit code " + std::to_string(e.code);
    case Event::Kind::kQuit:
      return "the run ended from outside (exit code " + std::to_string(e.code) + ")";
  }
  return "an event";
}

// ---------------------------------------------------------------- RecordingPort

FileSink::FileSink(std::FILE* out, std::function<void(const std::string& why)> on_error)
    : out_(out), on_error_(std::move(on_error)) {
  // The sink gathers lines in waiting_ itself, so the stream's own buffer is switched off. setvbuf
  // must come before any other use of the stream, so `out` has to be freshly opened.
  std::setvbuf(out_, nullptr, _IONBF, 0);
}

FileSink::~FileSink() {
  // Lines still held go out here, so the stream must be open, and whatever on_error_ uses alive,
  // until the sink is gone. The stream is not closed here.
  if (!failed_ && !waiting_.empty()) write_out();
}

void FileSink::write(std::string_view line, bool flush) {
  // After one failed write everything later is dropped, so the file ends at the failure instead of
  // going on past a hole.
  if (failed_) return;
  waiting_.append(line);
  constexpr std::size_t kMostWaiting = 64 * 1024;
  if (flush || waiting_.size() >= kMostWaiting) write_out();
}

void FileSink::write_out() {
  // fwrite may fail without setting errno; cleared first, it cannot tell of some older error.
  errno = 0;
  const bool written = std::fwrite(waiting_.data(), 1, waiting_.size(), out_) == waiting_.size() &&
                       std::fflush(out_) == 0;
  waiting_.clear();
  if (written) return;
  // Set before the callback, so a write made from inside it returns at once and the error is told
  // once.
  failed_ = true;
  if (on_error_) on_error_(errno != 0 ? std::strerror(errno) : "a write error");
}

RecordingPort::RecordingPort(ConsolePort& inner, EventSink& out, std::string_view game_version)
    : inner_(inner), out_(out), start_(inner.monotonic_now()), flushed_(start_) {
  // time 0 of the recording is the inner port's clock at this moment. With an empty game version
  // no header goes out and the sink gets event lines only.
  if (!game_version.empty()) out_.write(header_line(game_version), true);
}

std::int64_t RecordingPort::micros_now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(inner_.monotonic_now() - start_)
      .count();
}

void RecordingPort::write(const Event& e, bool flush) {
  // The melt reads the clock for 2.5 s without reading a key.
  const Nanos now = inner_.monotonic_now();
  // The age is looked at only when an event is written; there is no timer behind it. Any flush,
  // asked for or due, starts the count again.
  if (now - flushed_ >= kFlushEvery) flush = true;
  if (flush) flushed_ = now;
  out_.write(event_line(e), flush);
}

// Returns the run this reading ended, for the caller to write. For readings A, A, B the second
// only raises the count, and the third returns A's event and starts B's. An event carries the time
// of its first reading. At 1,000,000,000 a new event starts even for the same time, as event_of
// accepts no larger count.
std::optional<Event> TimeRun::add(const TimeOfDay& t, std::int64_t micros) {
  if (pending_ && same_time(pending_->time, t) && pending_->repeat < 1'000'000'000) {
    ++pending_->repeat;
    return std::nullopt;
  }
  std::optional<Event> ended = take();
  Event e;
  e.kind = Event::Kind::kTime;
  e.micros = micros;
  e.time = t;
  pending_ = e;
  return ended;
}

void RecordingPort::flush_time() {
  if (const std::optional<Event> e = times_.take()) write(*e, false);
}

TimeOfDay RecordingPort::local_time() {
  const TimeOfDay t = inner_.local_time();
  // What is written here is the run before this reading; the reading itself stays in times_ until
  // a different one, a key read or finish brings it out.
  if (const std::optional<Event> e = times_.add(t, micros_now())) write(*e, false);
  return t;
}

void RecordingPort::before_key_read(KeyRead read, KeyQueue& queue) {
  // The readings before a key read are all there are: written now, so that what the effect
  // before a key wait read is in the file while the game waits.
  if (!finished_) {
    if (const std::optional<Event> e = times_.take()) write(*e, true);
  }
  inner_.before_key_read(read, queue);
}

void RecordingPort::after_key_read(KeyRead read, const std::optional<Key>& key,
                                   const Console& console) {
  if (!finished_) {
    // Readings made since before_key_read, while the game waited, must stand before the key: a
    // replay answers strictly in the file's order.
    flush_time();
    Event e;
    e.kind = Event::Kind::kKeyRead;
    e.micros = micros_now();
    e.read = read;
    e.key = key;
    e.digest = console.screen_digest();
    // Flushed at once, so a run that is killed still has this key in its file.
    write(e, true);
  }
  inner_.after_key_read(read, key, console);
}

// The first call decides the end and later ones do nothing; key reads after it go to the inner
// port unrecorded. The code must be 0 to 255 for event_of to read it back.
void RecordingPort::finish(int exit_code, bool machine) {
  if (finished_) return;
  finished_ = true;
  flush_time();
  Event e;
  e.kind = machine ? Event::Kind::kQuit : Event::Kind::kEnd;
  e.micros = micros_now();
  e.code = exit_code;
  write(e, true);
}

// ---------------------------------------------------------------- ReplayPort

ReplayPort::ReplayPort(const Recording& recording, ConsolePort* live)
    : recording_(std::in_place, recording),
      source_(*recording_),
      live_(live),
      start_(live != nullptr ? live->monotonic_now() : Nanos(0)) {}

// Without a Recording of its own, the port keeps no digests and seek does not move the source.
ReplayPort::ReplayPort(EventSource& events, ConsolePort* live)
    : source_(events), live_(live), start_(live != nullptr ? live->monotonic_now() : Nanos(0)) {}

void ReplayPort::diverge(const std::string& what_the_game_did) {
  // next() only looks; pop() takes. The event at fault is therefore still there to be described,
  // and answered_ + 1 is its number counted from 1.
  const Event* e = source_.next();
  if (e == nullptr) {
    throw Divergence(answered_, 0, "after the recording's last event, " + what_the_game_did);
  }
  throw Divergence(answered_, e->line,
                   "event " + std::to_string(answered_ + 1) + " (line " + std::to_string(e->line) +
                       "): recorded " + describe(*e) + "; the game " + what_the_game_did);
}

void ReplayPort::ended(const std::string& what_the_game_did) {
  const Event* e = source_.next();
  // A recorded end while the game goes on is a difference. Past the last event, or at a quit from
  // outside, the game did nothing else than recorded, and there is just no more to play.
  if (e != nullptr && e->kind == Event::Kind::kEnd) diverge("went on: it " + what_the_game_did);
  throw RecordingEnded{0};
}

// Checks the next event without taking it, so before_key_read and after_key_read can both call it
// for the same read.
const Event& ReplayPort::next_key_read(KeyRead read) {
  const Event* e = source_.next();
  if (e == nullptr || e->kind == Event::Kind::kEnd || e->kind == Event::Kind::kQuit) {
    // ended throws on every path, so `e` is not null below.
    ended(std::string("read a key (") + read_name(read) + ")");
  }
  if (e->kind != Event::Kind::kKeyRead)
    diverge(std::string("read a key (") + read_name(read) + ")");
  if (e->read != read) diverge(std::string("read a key by ") + read_name(read));
  return *e;
}

void ReplayPort::wait_until_recorded(const Event& e) {
  const Nanos at = std::chrono::microseconds(e.micros);
  if (live_ == nullptr) {
    // With no live port time is only a number that jumps ahead: an event at 2 s moves a clock at
    // 1.5 s to 2 s, and leaves one that a sleep took to 2.5 s alone.
    clock_ = std::max(clock_, at);
    return;
  }
  const Nanos deadline = start_ + at;
  if (live_->monotonic_now() < deadline) live_->sleep_until(deadline);
}

void ReplayPort::before_key_read(KeyRead read, KeyQueue& queue) {
  queue.clear();  // the live port's keys never reach the game
  const Event& e = next_key_read(read);
  read_key_.reset();
  // Only a poll gets its key here, as it would not wait for one. A recorded empty poll finds the
  // queue empty, and a wait or an edit gets its key from key_starved.
  if (read == KeyRead::kPoll && e.key) {
    wait_until_recorded(e);
    // Cleared again after the wait, so the recorded key is the only one the poll can find.
    queue.clear();
    queue.push(*e.key, KeyOrigin::kPeer);  // not this machine's
  }
}

void ReplayPort::key_starved(KeyQueue& queue) {
  // The game waits for a key: the one the next read takes, at the time it was read.
  const Event* e = source_.next();
  if (e == nullptr || e->kind != Event::Kind::kKeyRead) ended("waited for a key");
  // A poll that found nothing cannot answer a game that waits.
  if (!e->key) diverge("waited for a key");
  wait_until_recorded(*e);
  queue.clear();
  queue.push(*e->key, KeyOrigin::kPeer);
}

void ReplayPort::after_key_read(KeyRead read, const std::optional<Key>& key,
                                const Console& console) {
  const Event& e = next_key_read(read);
  // The key and the screen are compared before anything is counted or popped, so diverge still
  // describes this event and the live port hears nothing of a read that differs.
  if (key != e.key) diverge("read " + describe_read(read, key));
  const std::uint64_t digest = console.screen_digest();
  if (compare_screens_ && digest != e.digest) diverge("showed screen " + digest_text(digest));
  ++key_reads_;
  if (key) ++keys_;
  // One digest for each key read, in order; seek and rerecord count on that.
  if (recording_) screens_.push_back(digest);
  ++answered_;
  source_.pop();
  if (live_ != nullptr) live_->after_key_read(read, key, console);
}

TimeOfDay ReplayPort::local_time() {
  const Event* e = source_.next();
  if (e == nullptr || e->kind == Event::Kind::kQuit) ended("read the time of day");
  if (e->kind != Event::Kind::kTime) diverge("read the time of day");
  ++time_readings_;
  // Copied before the pop, after which the event may be gone.
  const TimeOfDay t = e->time;
  // One event answers `repeat` readings: with 3, time_given_ goes 1, 2, and at the third back to 0
  // as the event is popped. A game that reads a key after two finds the time event still next and
  // diverges.
  if (++time_given_ == e->repeat) {
    time_given_ = 0;
    ++answered_;
    source_.pop();
  }
  return t;
}

void ReplayPort::game_ended(int exit_code) {
  const Event* e = source_.next();
  if (e == nullptr) return;  // cut short just before the end: nothing to tell
  if (e->kind == Event::Kind::kEnd && e->code == exit_code) {
    ++answered_;
    source_.pop();
    return;
  }
  // Reached for another exit code and also when any other event is still next: a game that ends
  // early is as much out of step.
  diverge("ended with exit code " + std::to_string(exit_code));
}

Nanos ReplayPort::monotonic_now() { return live_ != nullptr ? live_->monotonic_now() : clock_; }

void ReplayPort::sleep_until(Nanos deadline) {
  if (live_ != nullptr) {
    live_->sleep_until(deadline);
  } else {
    // Never goes back, and returns at once: a replay without a live port runs as fast as the game
    // computes.
    clock_ = std::max(clock_, deadline);
  }
}

void ReplayPort::beep() {
  if (live_ != nullptr) live_->beep();
}

bool ReplayPort::pace_block_copies() { return live_ != nullptr && live_->pace_block_copies(); }

void ReplayPort::display_quiet() {
  if (live_ != nullptr) live_->display_quiet();
}

void ReplayPort::screen_reads(ScreenReads what) {
  if (live_ != nullptr) live_->screen_reads(what);
}

ReplayPort::Position ReplayPort::position() const {
  return Position{answered_, time_given_, clock_, key_reads_, keys_, time_readings_};
}

// Goes back to a position() taken earlier on this port. time_given_ is among what is restored, as
// a position may lie in the middle of a repeated reading.
void ReplayPort::seek(const Position& p) {
  answered_ = p.next;
  if (recording_) recording_->at = p.next;  // only a recording can be gone back in
  time_given_ = p.time_given;
  clock_ = p.clock;
  read_key_.reset();
  // Only shortens: the digests of reads to be made again are dropped, and after_key_read adds them
  // anew.
  if (screens_.size() > p.key_reads) screens_.resize(p.key_reads);
  key_reads_ = p.key_reads;
  keys_ = p.keys;
  time_readings_ = p.time_readings;
}

std::size_t ReplayPort::screens() const {
  // Works on a copy, since screens_ must keep the order of the reads. Sorting brings equal digests
  // together, as std::unique drops neighbours only: A, B, A becomes A, A, B and counts 2.
  std::vector<std::uint64_t> s = screens_;
  std::sort(s.begin(), s.end());
  return static_cast<std::size_t>(std::unique(s.begin(), s.end()) - s.begin());
}

std::string check(const Recording& recording, std::string_view file_name,
                  const std::function<void(Console&)>& game) {
  // A Divergence is not caught here and goes to the caller, the one from game_ended included.
  ReplayPort port(recording, nullptr);
  std::string how;
  {
    Console console(port);
    try {
      game(console);
      how = "the game returned";
    } catch (const ProgramExit& e) {
      port.game_ended(e.code);
      how = "ended by the game with exit code " + std::to_string(e.code);
    } catch (const RecordingEnded&) {
      // RecordingEnded is thrown for a quit and for a recording cut short alike; the last event
      // tells which it was.
      const bool quit =
          !recording.events.empty() && recording.events.back().kind == Event::Kind::kQuit;
      how = quit ? "ended from outside" : "cut short";
    }
  }
  return std::string(file_name) + ": " + std::to_string(port.key_reads()) + " key reads (" +
         std::to_string(port.keys()) + " keys) over " + std::to_string(port.screens()) +
         " screens and " + std::to_string(port.time_readings()) +
         " time readings, all as recorded; " +
         seconds_text(recording.events.empty() ? 0 : recording.events.back().micros) +
         " recorded, " + how;
}

std::string rerecord(const Recording& recording, std::string_view game_version,
                     const std::function<void(Console&)>& game) {
  ReplayPort port(recording, nullptr);
  // Only the screens may differ; the reads, their keys and the clock readings must still match, or
  // Divergence goes to the caller.
  port.compare_screens(false);
  {
    Console console(port);
    try {
      game(console);
    } catch (const ProgramExit& e) {
      port.game_ended(e.code);
    } catch (const RecordingEnded&) {
    }
  }
  std::string text = header_line(game_version);
  std::size_t read = 0;
  for (Event e : recording.events) {
    // The nth key read takes the nth new digest, other events passing through as they are. Where
    // the replay stopped before the last key read, the remaining ones keep their old digests.
    if (e.kind == Event::Kind::kKeyRead && read < port.digests().size())
      e.digest = port.digests()[read++];
    text += event_line(e);
  }
  return text;
}

}  // namespace kazum::replay
