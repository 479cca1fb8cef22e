/*
 * Carries finished frames and beeps from the game thread to the event loop. A frame is copied,
 * swapped under the mutex into the hand-over slot and announced by an SDL event, after which the
 * loop swaps it out. No second event of a kind is pushed while one is pending, so several frames
 * may cost one wake-up and the loop gets the newest.
 */
#include "platform/sdl/sdl_port.h"

#include <utility>

namespace kazum::sdl {
namespace {

void push_user_event(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

}  // namespace

void SdlPort::attach(const Console& console, Uint32 quiet_event, Uint32 beep_event) {
  console_ = &console;
  quiet_event_ = quiet_event;
  beep_event_ = beep_event;
}

void SdlPort::beep() {
  if (beep_event_ == 0) return;
  if (!beep_event_pending_.exchange(true, std::memory_order_acq_rel)) push_user_event(beep_event_);
}

void SdlPort::display_quiet() {
  if (console_ == nullptr) return;
  // Copied before the lock is taken, so the loop never waits for longer than a swap.
  console_->copy_frame(back_);
  const Nanos now = monotonic_now();
  {
    std::lock_guard lock(mutex_);
    std::swap(back_, ready_);
    ready_made_at_ = now;
    ready_fresh_ = true;
  }
  if (!quiet_event_pending_.exchange(true, std::memory_order_acq_rel))
    push_user_event(quiet_event_);
}

void SdlPort::sleep_until(Nanos deadline) {
  sleep_deadline_.store(deadline.count(), std::memory_order_relaxed);
  SystemPort::sleep_until(deadline);
}

bool SdlPort::take_quiet_frame(Frame& out, Nanos& made_at) {
  // Cleared first: a frame handed over after this line brings a new event.
  quiet_event_pending_.store(false, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (!ready_fresh_) return false;
  std::swap(out, ready_);
  made_at = ready_made_at_;
  ready_fresh_ = false;
  return true;
}

}  // namespace kazum::sdl
