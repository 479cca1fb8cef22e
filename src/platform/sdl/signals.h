// SIGINT, SIGTERM and SIGHUP noticed by the port's waits, so that a signal ends the program
// cleanly through the same road as the window's close button. On Windows, the console's Ctrl+C,
// Ctrl+Break and close events, with the codes of SIGINT and SIGHUP (signals.cpp).
#pragma once

#include <SDL.h>

namespace kazum::sdl {

// Threading: the POSIX handlers only note the signal's number, which the waits take; they
// wake at least every quarter of a second. Windows runs its console handler on a thread of the
// system's own, which pushes an SDL event (of type `event`, the number in `code`) instead.
class SignalEvents {
 public:
  SignalEvents() = default;
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;
  ~SignalEvents();

  // False when a handler could not be set up (the signals then keep their default).
  bool install(Uint32 event);
  // The number of a signal that arrived since the last call, or 0.
  int take();
};

}  // namespace kazum::sdl
