// The recording's file: what it writes reads back the same, and every file that cannot be used
// is refused with the line and the reason, whatever its bytes.
#include "platform/replay/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/headless/headless_port.h"
#include "support/corpus.h"

namespace kazum::replay {
namespace {

constexpr char kHeader[] = "kazum-replay 1 kazum 2.0\n";

TEST(ReplayFile, EventsWrittenReadBackTheSame) {
  std::vector<Event> events;
  Event k;
  k.micros = 1250;
  k.read = KeyRead::kWait;
  k.key = Key::character(' ');
  k.digest = 0x0123456789abcdefull;
  events.push_back(k);
  k.read = KeyRead::kPoll;
  k.key.reset();
  k.digest = ~0ull;
  events.push_back(k);
  k.key = Key::extended(77);
  events.push_back(k);
  k.read = KeyRead::kEdit;
  k.key = Key::break_key();
  events.push_back(k);
  Event t;
  t.kind = Event::Kind::kTime;
  t.micros = 99000000;
  t.time = {23, 59, 59, 99};
  t.repeat = 41;
  events.push_back(t);
  Event end;
  end.kind = Event::Kind::kEnd;
  end.micros = 99000001;
  events.push_back(end);

  std::string text = header_line("2.0");
  for (const Event& e : events) text += event_line(e);
  const ParseResult r = parse(text);
  ASSERT_TRUE(r.recording) << r.error.line << ": " << r.error.what;
  EXPECT_EQ(r.recording->game_version, "2.0");
  ASSERT_EQ(r.recording->events.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& a = events[i];
    const Event& b = r.recording->events[i];
    EXPECT_EQ(event_line(a), event_line(b));
    EXPECT_EQ(b.line, static_cast<int>(i) + 2);
  }
}

TEST(ReplayFile, BlankLinesCommentsAndWindowsLineEndsAreRead) {
  const ParseResult r = parse(std::string("kazum-replay 1 kazum 2.0\r\n\r\n# a comment\r\n") +
                              "k 5 w c13 00000000000000ff\r\nend 6 0\r\n");
  ASSERT_TRUE(r.recording) << r.error.what;
  ASSERT_EQ(r.recording->events.size(), 2u);
  EXPECT_EQ(r.recording->events[0].line, 4);
}

struct Refused {
  const char* name;
  std::string text;
  int line;          // the line named
  const char* says;  // in the reason
};

class RefusedFile : public testing::TestWithParam<Refused> {};

TEST_P(RefusedFile, NamesTheLineAndWhy) {
  const ParseResult r = parse(GetParam().text);
  ASSERT_FALSE(r.recording);
  EXPECT_EQ(r.error.line, GetParam().line) << r.error.what;
  EXPECT_NE(r.error.what.find(GetParam().says), std::string::npos) << r.error.what;
}

const Refused kRefused[] = {
    {"empty", "", 0, "empty"},
    {"another_file", "P6\n320 200\n255\n", 1, "not a kazum recording"},
    {"another_game", "kazum-replay 1 other 2.0\n", 1, "not a kazum recording"},
    {"newer_format", "kazum-replay 2 kazum 3.0\n", 1,
     "a newer format (version 2; this game reads version 1)"},
    {"format_zero", "kazum-replay 0 kazum 2.0\n", 1, "bad format version"},
    {"unknown_event", std::string(kHeader) + "z 1 2 3\n", 2, "unknown event"},
    {"no_time", std::string(kHeader) + "k x w c1 0000000000000000\n", 2, "no time"},
    {"negative_time", std::string(kHeader) + "k -5 w c1 0000000000000000\n", 2, "no time"},
    {"short_digest", std::string(kHeader) + "k 5 w c1 00ff\n", 2, "a key read is"},
    {"bad_key", std::string(kHeader) + "k 5 w c256 0000000000000000\n", 2, "a key read is"},
    {"bad_read", std::string(kHeader) + "k 5 q c1 0000000000000000\n", 2, "a key read is"},
    {"wait_without_key", std::string(kHeader) + "k 5 w - 0000000000000000\n", 2,
     "only a poll can find no key"},
    {"poll_of_break", std::string(kHeader) + "k 5 p b 0000000000000000\n", 2,
     "a poll never gives the break key"},
    {"bad_time_of_day", std::string(kHeader) + "t 5 24:00:00.00 1\n", 2, "a time reading is"},
    {"no_repeat", std::string(kHeader) + "t 5 12:00:00.00 0\n", 2,
     "a time reading's count 0 is out of range (1 to 1000000000)"},
    {"too_many_repeats", std::string(kHeader) + "t 5 12:00:00.00 1000000001\n", 2,
     "a time reading's count 1000000001 is out of range"},
    {"time_out_of_range", std::string(kHeader) + "k 9007199254740992 w c1 0000000000000000\n", 2,
     "its time 9007199254740992 is out of range"},
    {"time_past_int64", std::string(kHeader) + "k 99999999999999999999 w c1 0000000000000000\n", 2,
     "out of range"},
    {"first_line_cut", "kazum-replay 1 kazum 2.", 1,
     "not a kazum recording (its first line is cut short)"},
    {"first_line_cut_before_its_lf", "kazum-replay 1 kazum 2.0", 1, "cut short"},
    {"bad_exit_code", std::string(kHeader) + "end 5 256\n", 2, "an end is"},
    {"time_backwards",
     std::string(kHeader) + "k 9 w c1 0000000000000000\nk 8 w c1 0000000000000000\n", 3,
     "earlier than the line before"},
    {"after_the_end", std::string(kHeader) + "end 9 0\nk 10 w c1 0000000000000000\n", 3,
     "after the run's end"},
};

std::string refused_name(const testing::TestParamInfo<Refused>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile, testing::ValuesIn(kRefused), refused_name);

// A run killed while it wrote a line leaves that line without its end of line: the recording
// was cut short before it, even where what is left reads well (a count that lost its digits).
TEST(ReplayFile, ALastLineWithoutItsEndOfLineIsCutShort) {
  const std::string key = "k 5 w c13 00000000000000ff\n";
  const struct {
    const char* name;
    std::string text;
    std::size_t events;
  } cases[] = {
      {"a count cut in two", kHeader + key + "t 6 12:00:00.00 12", 1},
      {"an end without its LF", kHeader + key + "end 6 0", 1},
      {"a CR without its LF", kHeader + std::string("k 5 w c13 00000000000000ff\r"), 0},
      {"half a key read", kHeader + key + "k 7 p - 00000", 1},
      {"a comment", kHeader + key + "# a note", 1},
      {"the header alone", kHeader, 0},
  };
  for (const auto& c : cases) {
    const ParseResult r = parse(c.text);
    ASSERT_TRUE(r.recording) << c.name << ": line " << r.error.line << ": " << r.error.what;
    EXPECT_EQ(r.recording->events.size(), c.events) << c.name;
  }
}

// The reader's bound on a time, and the summary's figures at that bound.
TEST(ReplayFile, TheLatestTimeReadIsTheBound) {
  const ParseResult r = parse(std::string(kHeader) + "k 1000000000000000 w c1 0000000000000000\n");
  ASSERT_TRUE(r.recording) << r.error.what;
  EXPECT_EQ(r.recording->events.at(0).micros, 1'000'000'000'000'000);
}

// Random bytes, and random lines after a good header, never crash the reader; they are
// refused with a line number inside the file.
TEST(ReplayFile, RandomBytesAreRefusedWithALineInTheFile) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text = round % 2 ? std::string(kHeader) : std::string();
    const int length = static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i) text += static_cast<char>(random() % 256);
    const ParseResult r = parse(text);
    if (r.recording) continue;  // random bytes may happen to be blank or a comment
    EXPECT_GE(r.error.line, 0);
    EXPECT_LE(r.error.line, static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1);
    EXPECT_FALSE(r.error.what.empty());
  }
}

// ---------------------------------------------------------------- writing

// Readings of the time of day are kept as one line only while they are the same reading, to the
// hundredth: two a hundredth apart in one second, or the same hundredth of another second,
// minute or hour, are two readings.
TEST(RecordingFile, OnlyTheSameReadingsInARowShareALine) {
  const struct {
    const char* name;
    std::vector<TimeOfDay> readings;
    std::vector<std::pair<std::string, std::uint32_t>> lines;  // reading, count
  } cases[] = {
      {"a hundredth apart",
       {{12, 0, 0, 50}, {12, 0, 0, 50}, {12, 0, 0, 51}},
       {{"12:00:00.50", 2}, {"12:00:00.51", 1}}},
      {"a second apart",
       {{12, 0, 0, 50}, {12, 0, 1, 50}},
       {{"12:00:00.50", 1}, {"12:00:01.50", 1}}},
      {"a minute apart",
       {{12, 0, 0, 50}, {12, 1, 0, 50}},
       {{"12:00:00.50", 1}, {"12:01:00.50", 1}}},
      {"an hour apart", {{12, 0, 0, 50}, {13, 0, 0, 50}}, {{"12:00:00.50", 1}, {"13:00:00.50", 1}}},
      {"the same three times", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{"00:00:00.00", 3}}},
      {"back again",
       {{12, 0, 0, 50}, {12, 0, 0, 51}, {12, 0, 0, 50}},
       {{"12:00:00.50", 1}, {"12:00:00.51", 1}, {"12:00:00.50", 1}}},
  };
  for (const auto& c : cases) {
    HeadlessPort port;
    std::size_t next = 0;
    port.time_source = [&] { return c.readings.at(next++); };
    StringSink sink;
    RecordingPort rec(port, sink, "test");
    for (std::size_t i = 0; i < c.readings.size(); ++i) (void)rec.local_time();
    rec.finish(0, false);
    const ParseResult r = parse(sink.text());
    ASSERT_TRUE(r.recording) << c.name << ": " << r.error.what;
    std::vector<std::pair<std::string, std::uint32_t>> lines;
    for (const Event& e : r.recording->events) {
      if (e.kind != Event::Kind::kTime) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", e.time.hours, e.time.minutes,
                    e.time.seconds, e.time.hundredths);
      lines.emplace_back(text, e.repeat);
    }
    EXPECT_EQ(lines, c.lines) << c.name << ":\n" << sink.text();
  }
}

// The file holds whole lines at every moment, so a run killed at any moment leaves none cut in
// the middle (but one the system was writing as it was killed): lines go out whole, at a flush
// or when many wait, never when a stream's buffer happens to fill.
TEST(RecordingFile, HoldsWholeLinesAtEveryMoment) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("kazum-whole-lines-" + std::to_string(std::random_device{}()) + ".kzr");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "wb"),
                                                       std::fclose);
  ASSERT_TRUE(file);
  std::string written;
  {
    FileSink sink(file.get());
    for (int i = 0; i < 4000; ++i) {
      Event t;
      t.kind = Event::Kind::kTime;
      t.micros = 1000 * i;
      t.time = {12, 0, i / 100 % 60, i % 100};
      t.repeat = static_cast<std::uint32_t>(1 + i % 50);
      const std::string line = event_line(t);
      sink.write(line, i % 2500 == 2499);
      written += line;
      const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
      ASSERT_LE(size, written.size());
      if (size > 0) {
        ASSERT_EQ(written[size - 1], '\n')
            << "after line " << i + 1 << ", the file holds " << size << " bytes: a line cut";
      }
      if (i % 2500 == 2499) {
        ASSERT_EQ(size, written.size()) << "not all flushed";
      }
    }
  }
  file.reset();
  EXPECT_EQ(test::read_file(path), written);
  std::filesystem::remove(path);
}

// A file that cannot take the recording (a full disk) is said once; the run plays on, and the
// file is given nothing more.
TEST(RecordingFile, AFullDiskIsToldOnceAndTheRunPlaysOn) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the page records in memory";
#endif
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "wb"), std::fclose);
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::vector<std::string> told;
  FileSink sink(full.get(), [&](const std::string& why) { told.push_back(why); });
  HeadlessPort port;
  port.set_seconds_since_midnight(3600);
  port.script({Key::character('a'), Key::character('b')});
  RecordingPort rec(port, sink, "test");
  Console console(rec);
  EXPECT_EQ(console.wait_key(), "a");
  (void)console.timer_seconds();
  port.advance(std::chrono::seconds(1));
  (void)console.timer_seconds();
  EXPECT_EQ(console.wait_key(), "b");
  EXPECT_EQ(console.poll_key(), "");
  rec.finish(0, false);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::strerror(ENOSPC));
}

}  // namespace
}  // namespace kazum::replay
