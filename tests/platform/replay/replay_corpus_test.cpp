// The corpus of recorded play (tests/replays/): every recording replays through the game to the
// same screens. A failure here means the game's behaviour changed: re-record on purpose only
// (docs/replays.md), and read the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/replay/replay.h"
#include "support/corpus.h"

namespace kazum {
namespace {

TEST(ReplayCorpus, EveryRecordingReplaysAsRecorded) {
  for (const std::filesystem::path& path : test::corpus()) {
    const replay::Recording rec = test::load_recording(path);
    if (rec.events.empty()) continue;  // a failure already
    try {
      const std::string summary =
          replay::check(rec, path.filename().string(), [](Console& c) { run_game(c); });
      EXPECT_NE(summary.find("ended by the game with exit code 0"), std::string::npos) << summary;
    } catch (const replay::Divergence& d) {
      ADD_FAILURE() << path << ": " << d.what();
    }
  }
}

// A run killed while it wrote leaves its recording cut at any byte. Cut inside its first line,
// it is not a recording; cut anywhere after, it checks as recorded up to its last whole line,
// cut short (or, cut after its last key read, ended as recorded). escape.kzr: a match that
// melts.
TEST(ReplayCorpus, ARecordingCutAtAnyByteChecksUpToItsLastWholeLine) {
  const std::string text = test::read_file(test::corpus_dir() / "escape.kzr");
  ASSERT_GT(text.size(), 1000u);
  ASSERT_EQ(text.back(), '\n');
  const std::size_t header_end = text.find('\n') + 1;
  std::size_t whole_lines = 0;  // in the text before the cut
  std::size_t key_reads = 0, keys = 0, readings = 0;
  bool ended = false;
  std::size_t all_key_reads = 0;
  for (std::size_t at = text.find("\nk "); at != std::string::npos; at = text.find("\nk ", at + 1))
    ++all_key_reads;
  std::string summary;  // of the recording cut after `whole_lines`, checked once
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    if (cut > 0 && text[cut - 1] == '\n') {
      ++whole_lines;
      summary.clear();
      const std::size_t start = text.rfind('\n', cut - 2) + 1;
      const std::string line = cut >= 2 && start < cut ? text.substr(start, cut - 1 - start) : "";
      if (line.rfind("k ", 0) == 0) {
        ++key_reads;
        if (line.find(" - ") == std::string::npos) ++keys;
      } else if (line.rfind("t ", 0) == 0) {
        readings += std::stoul(line.substr(line.rfind(' ') + 1));
      } else if (line.rfind("end ", 0) == 0) {
        ended = true;
      }
    }
    const replay::ParseResult r = replay::parse(std::string_view(text).substr(0, cut));
    if (cut < header_end) {
      ASSERT_FALSE(r.recording) << "cut at " << cut;
      EXPECT_EQ(r.error.line, cut == 0 ? 0 : 1) << "cut at " << cut << ": " << r.error.what;
      continue;
    }
    ASSERT_TRUE(r.recording) << "cut at " << cut << ": line " << r.error.line << ": "
                             << r.error.what;
    const std::vector<replay::Event>& events = r.recording->events;
    ASSERT_EQ(events.size(), whole_lines - 1) << "cut at " << cut;
    if (!events.empty()) {
      ASSERT_EQ(events.back().line, static_cast<int>(whole_lines)) << "cut at " << cut;
      const std::size_t start = text.rfind('\n', text.rfind('\n', cut - 1) - 1) + 1;
      ASSERT_EQ(replay::event_line(events.back()),
                text.substr(start, text.find('\n', start) + 1 - start))
          << "cut at " << cut;
    }
    // The same whole lines make the same recording: it is checked once.
    if (summary.empty()) {
      try {
        summary = replay::check(*r.recording, "cut", [](Console& c) { run_game(c); });
      } catch (const replay::Divergence& d) {
        FAIL() << "cut at " << cut << ": " << d.what();
      }
      const std::string counts =
          std::to_string(key_reads) + " key reads (" + std::to_string(keys) + " keys)";
      EXPECT_EQ(summary.rfind("cut: " + counts, 0), 0u) << "cut at " << cut << ": " << summary;
      EXPECT_NE(
          summary.find(" and " + std::to_string(readings) + " time readings, all as recorded"),
          std::string::npos)
          << "cut at " << cut << ": " << summary;
      // The game's end after the last key read is its own, with or without the line saying so.
      const std::string how =
          key_reads == all_key_reads ? "ended by the game with exit code 0" : "cut short";
      EXPECT_NE(summary.find(how), std::string::npos) << "cut at " << cut << ": " << summary;
    }
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace kazum
