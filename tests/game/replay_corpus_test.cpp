// The corpus of recorded play (tests/replays/): every recording replays through the game to the
// same screens. A failure here means the game's behaviour changed: re-record on purpose only
// (docs/replays.md), and read the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/common/replay.h"

namespace kazum {
namespace {

std::vector<std::filesystem::path> corpus() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KAZUM_REPLAYS_DIR)) {
    if (entry.path().extension() == ".kzr") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ReplayCorpus, EveryRecordingReplaysAsRecorded) {
  const std::vector<std::filesystem::path> files = corpus();
  ASSERT_GE(files.size(), 3u) << "the corpus in " << KAZUM_REPLAYS_DIR << " is missing";
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const replay::ParseResult parsed = replay::parse(text.str());
    ASSERT_TRUE(parsed.recording) << path << ": line " << parsed.error.line << ": "
                                  << parsed.error.what;
    try {
      const std::string summary = replay::check(*parsed.recording, path.filename().string(),
                                                [](Console& c) { run_game(c); });
      EXPECT_NE(summary.find("ended by the game with exit code 0"), std::string::npos) << summary;
    } catch (const replay::Divergence& d) {
      ADD_FAILURE() << path << ": " << d.what();
    }
  }
}

}  // namespace
}  // namespace kazum
