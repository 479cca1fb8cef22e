// The program on a Linux desktop: an SDL window on the main thread that shows the console's
// frames and feeds it keys, while the game runs on a thread of its own.
// With KAZUM_TRACE_PRESENT=1 in the environment it writes, on stderr, the monotonic time of
// every key it queues and of every frame it presents (and when that frame was finished), for
// tools/measure_latency.py.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/port.h"
#include "platform/common/command_line.h"

namespace kazum::sdl {

class SdlPlatform {
 public:
  SdlPlatform();
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;
  ~SdlPlatform();

  // Opens the display, the window (as `options` ask) and the sound. On failure a one-line reason
  // for the user; empty on success.
  std::string open(const platform::StartOptions& options = {});

  // The port to build the console on.
  ConsolePort& port();

  // Runs `game` on its own thread and serves it from this one (events, keys, presenting) until
  // the game thread ends, by the ProgramExit that ends every run. The window's close button and
  // SIGINT, SIGTERM and SIGHUP ask the game to quit. Returns the exit code: the game's own, 0
  // after the close button, 128 + the signal's number after a signal.
  int run(Console& console, const std::function<void(Console&)>& game);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kazum::sdl
