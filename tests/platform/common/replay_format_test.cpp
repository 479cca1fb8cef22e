// The recording's file: what it writes reads back the same, and every file that cannot be used
// is refused with the line and the reason, whatever its bytes.
#include "platform/common/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace kazum::replay {
namespace {

constexpr char kHeader[] = "kazum-replay 1 kazum 2.0\n";

TEST(ReplayFile, EventsWrittenReadBackTheSame) {
  std::vector<Event> events;
  // Changed in place and copied at each push_back, so the four key reads share the time 1250:
  // equal times must be accepted, and only an earlier one is refused.
  Event k;
  k.micros = 1250;
  k.read = KeyRead::kWait;
  k.key = Key::character(' ');
  k.digest = 0x0123456789abcdefull;
  events.push_back(k);
  k.read = KeyRead::kPoll;
  // A poll is the one read that may find no key.
  k.key.reset();
  // All 64 bits set; the first digest, with its leading zero digit, covers the padding to sixteen
  // digits.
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
    // Compared as written text. The line number is checked apart, since the events built above
    // never set it.
    EXPECT_EQ(event_line(a), event_line(b));
    EXPECT_EQ(b.line, static_cast<int>(i) + 2);
  }
}

TEST(ReplayFile, BlankLinesCommentsAndWindowsLineEndsAreRead) {
  const ParseResult r = parse(std::string("kazum-replay 1 kazum 2.0\r\n\r\n# a comment\r\n") +
                              "k 5 w c13 00000000000000ff\r\nend 6 0\r\n");
  ASSERT_TRUE(r.recording) << r.error.what;
  ASSERT_EQ(r.recording->events.size(), 2u);
  // Skipped lines still count: header 1, blank 2, comment 3, key read 4.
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
  // Only a part of the reason is matched, so the words around it may change.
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
    {"no_repeat", std::string(kHeader) + "t 5 12:00:00.00 0\n", 2, "a time reading is"},
    {"bad_exit_code", std::string(kHeader) + "end 5 256\n", 2, "an end is"},
    {"time_backwards",
     std::string(kHeader) + "k 9 w c1 0000000000000000\nk 8 w c1 0000000000000000\n", 3,
     "earlier than the line before"},
    {"after_the_end", std::string(kHeader) + "end 9 0\nk 10 w c1 0000000000000000\n", 3,
     "after the run's end"},
};

// These become part of the test names, so each must be unique and made of letters, digits and
// underscores.
std::string refused_name(const testing::TestParamInfo<Refused>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile, testing::ValuesIn(kRefused), refused_name);

// Random bytes, and random lines after a good header, never crash the reader; they are
// refused with a line number inside the file.
TEST(ReplayFile, RandomBytesAreRefusedWithALineInTheFile) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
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

}  // namespace
}  // namespace kazum::replay
