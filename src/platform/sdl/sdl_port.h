// The console's port in the SDL program: the system clock and sleeps, plus the two notices the
// window needs from the game thread. At a quiet point it copies the finished frame for the
// presenter and wakes the event loop; a beep is passed on to the loop, which plays it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <mutex>

#include "console/console.h"
#include "platform/common/system_port.h"

namespace kazum::sdl {

class SdlPort : public SystemPort {
 public:
  // Before the game thread starts: the console whose frames to copy and the SDL event types
  // that wake the loop.
  void attach(const Console& console, Uint32 quiet_event, Uint32 beep_event);

  void beep() override;
  void display_quiet() override;
  void sleep_until(Nanos deadline) override;

  // Event loop: takes the newest frame finished at a quiet point into `out` (swapping buffers,
  // so no allocation once warm). False when there is none newer than the last one taken.
  bool take_quiet_frame(Frame& out, Nanos& made_at);
  // Event loop: a beep event was taken; the next beep sends another.
  void beep_taken() { beep_event_pending_.store(false, std::memory_order_release); }
  // Event loop: the deadline of the game's current or last sleep, so the loop can look at the
  // screen again shortly after the game wakes.
  Nanos sleep_deadline() const { return Nanos(sleep_deadline_.load(std::memory_order_relaxed)); }

 private:
  const Console* console_ = nullptr;
  Uint32 quiet_event_ = 0;
  Uint32 beep_event_ = 0;

  Frame back_;  // game thread only

  // Threading: mutex_ guards the hand-over frame; the game thread fills it, the loop takes it.
  std::mutex mutex_;
  Frame ready_;
  Nanos ready_made_at_{0};
  bool ready_fresh_ = false;

  // At most one wake-up event of each kind waits in SDL's queue.
  std::atomic<bool> quiet_event_pending_{false};
  std::atomic<bool> beep_event_pending_{false};
  std::atomic<Nanos::rep> sleep_deadline_{0};
};

}  // namespace kazum::sdl
