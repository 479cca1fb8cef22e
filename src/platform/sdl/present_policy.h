// When the event loop presents: the rules that keep the window both quick and clean, apart
// from SDL so they can be tested one by one.
//
// - A frame finished at a quiet point (the game waits for a key, sleeps, or paces a block copy)
//   is presented at once, but never sooner than `min_interval` after the last present: at most
//   once per refresh.
// - Between quiet points the framebuffer may be half drawn, and is not shown; unless the game
//   keeps drawing without a quiet point for a whole refresh, then the state it has reached is
//   shown, once per refresh, so long drawing is seen progressing.
#pragma once

#include <cstdint>
#include <optional>

#include "console/port.h"

namespace kazum::sdl {

class PresentPolicy {
 public:
  PresentPolicy(Nanos refresh, Nanos min_interval)
      : refresh_(refresh), min_interval_(min_interval) {}

  // A frame finished at a quiet point was taken and waits to be presented.
  void quiet_frame_taken();

  // The game as the loop sees it at `now` when no quiet frame waits: whether it is quiet and its
  // display's generation. True when the loop should copy the display as it stands and present
  // it (drawing for longer than a refresh).
  bool copy_busy_frame(Nanos now, bool game_quiet, std::uint64_t generation);

  bool frame_waiting() const { return waiting_; }
  // Whether a waiting frame may be presented at `now`.
  bool may_present(Nanos now) const;
  void presented(Nanos now, std::uint64_t generation);

  // How long the loop may sleep at `now` before one of the rules needs it, at most `idle`.
  Nanos wait(Nanos now, bool game_quiet, Nanos idle) const;

 private:
  Nanos refresh_;
  Nanos min_interval_;
  bool waiting_ = false;
  std::optional<Nanos> last_present_;
  std::uint64_t shown_generation_ = ~std::uint64_t{0};
  std::optional<Nanos> busy_since_;  // drawing seen since then without a quiet point
};

}  // namespace kazum::sdl
