// The corpus of recorded play (tests/replays, KAZUM_REPLAYS_DIR of the suites that read it):
// its files in name order, and one of them read and parsed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/replay/replay.h"

namespace kazum::test {

inline std::filesystem::path corpus_dir() { return KAZUM_REPLAYS_DIR; }

// Every recording of the corpus; fails the test when the corpus is missing.
inline std::vector<std::filesystem::path> corpus() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
    if (entry.path().extension() == ".kzr") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  EXPECT_GE(files.size(), 3u) << "the corpus in " << corpus_dir() << " is missing";
  return files;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The recording at `path` (a file name alone: in the corpus); an empty one, with a failure,
// when it does not parse.
inline replay::Recording load_recording(std::filesystem::path path) {
  if (!path.has_parent_path()) path = corpus_dir() / path;
  replay::ParseResult parsed = replay::parse(read_file(path));
  if (!parsed.recording) {
    ADD_FAILURE() << path << ": line " << parsed.error.line << ": " << parsed.error.what;
    return {};
  }
  return std::move(*parsed.recording);
}

}  // namespace kazum::test
