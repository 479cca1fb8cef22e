// Re-records recordings in place after a deliberate change of the game's behaviour: each file
// is replayed with its keys and times, and written anew with the screens the game shows now, so
// that `git diff` shows which reads changed. A file whose run the game no longer follows (it
// reads otherwise) is left as it is and named; it needs new play (tools/record_replays.py).
// Usage: kazum_rerecord FILE...
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"
#include "game/driver.h"
#include "kazum/version.h"
#include "platform/replay/replay.h"

int main(int argc, char* argv[]) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    std::stringstream text;
    {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "kazum_rerecord: cannot read %s\n", path.c_str());
        ++failures;
        continue;
      }
      text << in.rdbuf();
    }
    const kazum::replay::ParseResult parsed = kazum::replay::parse(text.str());
    if (!parsed.recording) {
      std::fprintf(stderr, "kazum_rerecord: %s: line %d: %s\n", path.c_str(), parsed.error.line,
                   parsed.error.what.c_str());
      ++failures;
      continue;
    }
    try {
      const std::string again = kazum::replay::rerecord(
          *parsed.recording, kazum::kVersion, [](kazum::Console& c) { kazum::run_game(c); });
      std::ofstream(path, std::ios::binary | std::ios::trunc) << again;
      std::printf("%s: %s\n", path.c_str(), again == text.str() ? "unchanged" : "re-recorded");
    } catch (const kazum::replay::Divergence& d) {
      std::fprintf(stderr, "kazum_rerecord: %s: the game no longer follows it: %s\n", path.c_str(),
                   d.what());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
