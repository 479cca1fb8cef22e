// kazum: the game in an SDL window on the desktop.
#include <cstdio>

#include "console/console.h"
#include "game/driver.h"
#include "platform/sdl/sdl_platform.h"

int main() {
  kazum::sdl::SdlPlatform platform;
  if (const std::string failure = platform.open(); !failure.empty()) {
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());
    return 1;
  }
  kazum::Console console(platform.port());
  return platform.run(console, [](kazum::Console& c) { kazum::run_game(c); });
}
