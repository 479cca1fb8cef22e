// The console's window on the machine it runs on: clock, sleeping, beep and the notices a
// presenter needs. Platforms (SDL, headless) implement it; the console never learns which.
#pragma once

#include <chrono>

namespace kazum {

class KeyQueue;

struct TimeOfDay {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
};

using Nanos = std::chrono::nanoseconds;

// Threading: every method runs on the game thread, except interrupt(), which may be called
// from any thread (it is how a quit request wakes a sleeping game).
//
// A single-threaded port (the browser's: the game runs on the page's main thread, and every wait
// must hand control back to the page, through Asyncify there) must:
// - make sleep_until and key_starved the only waits, each yielding to its event loop until done
//   (a timer; a key event), never a blocking call: a condition variable or a thread sleep would
//   spin there and freeze the page, and no other thread could wake it;
// - return from key_starved only with a key in the queue, since the console's own wait for one
//   (KeyQueue::wait_nonempty) could never end; keys arrive from the port's event handlers,
//   which run while the game waits;
// - present from its event loop after display_quiet: while that loop runs, the game always
//   stands at a quiet point, so the frame is finished;
// - expect no call of interrupt(): nothing else runs while the game does.
// The console and the game make no other blocking call.
class ConsolePort {
 public:
  virtual ~ConsolePort() = default;

  // Local time of day, for timer_seconds.
  virtual TimeOfDay local_time() = 0;
  // A monotonic clock for delays and pacing, counted from any fixed epoch.
  virtual Nanos monotonic_now() = 0;
  // Sleeps until monotonic_now() >= deadline; may return early after interrupt().
  virtual void sleep_until(Nanos deadline) = 0;
  // Wakes a sleep_until in progress (and makes later ones return at once).
  virtual void interrupt() {}

  // A short tone (control code 7, the line editor's refusals). Must not block.
  virtual void beep() {}

  // Whether put_block paces itself against the clock, so that the melt is seen. Tests and
  // benchmarks turn it off.
  virtual bool pace_block_copies() { return true; }

  // Called before the game thread blocks for a key with an empty queue. A scripted port pushes
  // its next key here; a real one does nothing.
  virtual void key_starved(KeyQueue& /*queue*/) {}

  // Called (without the display lock held) when the game thread reaches a quiet point with a
  // frame that changed since the last notice: waiting for a key, sleeping in a delay, pacing a
  // block copy. The frame as it stands is finished and can be shown.
  virtual void display_quiet() {}
};

}  // namespace kazum
