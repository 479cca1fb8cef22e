/*
 * Decides by the caller's clock when a frame is shown. A quiet frame or long drawing sets
 * waiting_, and may_present() then holds it for the minimum interval. The caller must report the
 * present through presented(), which clears waiting_.
 */
#include "platform/sdl/present_policy.h"

#include <algorithm>

namespace kazum::sdl {

void PresentPolicy::quiet_frame_taken() {
  waiting_ = true;
  busy_since_.reset();
}

bool PresentPolicy::copy_busy_frame(Nanos now, bool game_quiet, std::uint64_t generation) {
  if (waiting_) return false;
  if (game_quiet || generation == shown_generation_) {
    // Quiet: its frame is on its way through the port. Unchanged: nothing to show.
    busy_since_.reset();
    return false;
  }
  if (!busy_since_) {
    busy_since_ = now;
    return false;
  }
  if (now - *busy_since_ < refresh_) return false;
  // With a 16 ms refresh, drawing first seen at 100 ms gives false at 110 and true at 116; the
  // count then restarts from 116.
  busy_since_ = now;
  waiting_ = true;
  return true;
}

bool PresentPolicy::may_present(Nanos now) const {
  return waiting_ && (!last_present_ || now - *last_present_ >= min_interval_);
}

void PresentPolicy::presented(Nanos now, std::uint64_t generation) {
  waiting_ = false;
  last_present_ = now;
  shown_generation_ = generation;
}

Nanos PresentPolicy::wait(Nanos now, bool game_quiet, Nanos idle) const {
  Nanos w = idle;
  if (waiting_) {
    w = last_present_ ? *last_present_ + min_interval_ - now : Nanos(0);
  } else if (busy_since_) {
    w = *busy_since_ + refresh_ - now;
  } else if (!game_quiet) {
    w = refresh_;  // drawing: look again within a refresh
  }
  // A moment already past gives a negative wait, raised to zero here.
  return std::clamp(w, Nanos(0), idle);
}

}  // namespace kazum::sdl
