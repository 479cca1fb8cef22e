// SIGINT, SIGTERM and SIGHUP as events of the SDL loop, so that a signal ends the program
// cleanly through the same road as the window's close button. On Windows, the console's Ctrl+C,
// Ctrl+Break and close events, with the codes of SIGINT and SIGHUP (signals.cpp).
#pragma once

#include <SDL.h>

#include <thread>

namespace kazum::sdl {

// Threading: the handlers only write the signal's number to a pipe; a small thread of its own
// reads it and pushes an SDL event (of type `event`, the number in `code`), which wakes the loop
// whatever thread the signal hit.
class SignalEvents {
 public:
  SignalEvents() = default;
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;
  ~SignalEvents();

  // False when the pipe or a handler could not be set up (the signals then keep their default).
  bool install(Uint32 event);

 private:
  std::thread reader_;
  int read_fd_ = -1;
};

}  // namespace kazum::sdl
