// The console's window on the machine it runs on: clock, sleeping, beep and the notices a
// presenter needs. Platforms (SDL, web, headless) implement it; the console never learns which.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/screen_reads.h"

namespace kazum {

class Console;
class KeyQueue;
struct Key;

// The three ways the console takes a key from its queue: a poll (which may find none), a key
// wait's key, the line editor's key.
enum class KeyRead : std::uint8_t { kPoll, kWait, kEdit };

struct TimeOfDay {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99
};

using Nanos = std::chrono::nanoseconds;

// Threading: one thread. The game, the console and the port all run on the program's one
// thread (the desktop's main thread, the page's main thread, a test's thread), and the port gets
// control only through the calls below. So every port must:
// - make sleep_until and key_starved its waits: each serves the machine (its events, the keys
//   it queues, the frames it presents, the beep) until it is done, sleeping in the machine's own
//   wait between events (an event wait with a timeout, a page's timer), never spinning; nothing
//   else can wake the game;
// - return from key_starved only with a key in the queue, since no one else could ever put one
//   there; keys that arrive while the game draws wait in the machine's own queue and reach the
//   key queue, in order, at the next wait;
// - present only from within a wait, after display_quiet: while a wait runs, the game stands at
//   a quiet point, so the frame as it stands is finished;
// - end the run, when the machine asks it to (a window closed, a signal), by throwing
//   ProgramExit from a wait; the console and the game unwind to their root.
// The console and the game make no other blocking call.
class ConsolePort {
 public:
  virtual ~ConsolePort() = default;

  // Local time of day, for timer_seconds.
  virtual TimeOfDay local_time() = 0;
  // A monotonic clock for delays and pacing, counted from any fixed epoch.
  virtual Nanos monotonic_now() = 0;
  // Waits until monotonic_now() >= deadline.
  virtual void sleep_until(Nanos deadline) = 0;

  // A short tone (control code 7, the line editor's refusals). Must not block.
  virtual void beep() {}

  // Whether put_block paces itself against the clock, so that the melt is seen. Tests and
  // benchmarks turn it off.
  virtual bool pace_block_copies() { return true; }

  // Called when the game needs a key and the queue is empty; waits until one is there. A
  // scripted port pushes its next key here.
  virtual void key_starved(KeyQueue& queue) = 0;

  // Every key read goes past the port: before it, a replaying port puts in the queue what the
  // recording read (and nothing else); after it, the port hears what the read took (nothing
  // for an empty poll), with the console as it stands then, before the game acts on the key.
  virtual void before_key_read(KeyRead /*read*/, KeyQueue& /*queue*/) {}
  virtual void after_key_read(KeyRead /*read*/, const std::optional<Key>& /*key*/,
                              const Console& /*console*/) {}

  // Called when the game reaches a quiet point with a frame that changed since the last notice
  // (waiting for a key, sleeping in a delay, pacing a block copy), just before it waits: the
  // frame as it stands is finished and can be shown.
  virtual void display_quiet() {}

  // Called when what the screen reads changes, as the game sets it (before the screen is drawn,
  // and before any key it reads). A hint only: see screen_reads.h.
  virtual void screen_reads(ScreenReads /*what*/) {}
};

}  // namespace kazum
