#include "platform/sdl/console_output.h"

#ifdef _WIN32

#include <windows.h>

#include <cstdio>

namespace kazum::sdl {
namespace {

bool handed_over(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

void use_starting_console() {
  const bool out = handed_over(STD_OUTPUT_HANDLE);
  const bool err = handed_over(STD_ERROR_HANDLE);
  // Attached even when both are handed over, so that Ctrl+C in the starting console ends the
  // game; fails harmlessly when the parent has no console (started from the desktop).
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return;
  if (!out && std::freopen("CONOUT$", "w", stdout) != nullptr)
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!err && std::freopen("CONOUT$", "w", stderr) != nullptr)
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace kazum::sdl

#else

namespace kazum::sdl {

void use_starting_console() {}

}  // namespace kazum::sdl

#endif
