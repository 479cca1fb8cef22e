// The beep: a short square-wave tone through SDL audio, queued so the caller never waits.
// Without an audio device it stays silent.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace kazum::sdl {

// One tone of `seconds` at `hertz`, as signed 16-bit mono samples at `rate`: a square wave at
// `volume` (0..1 of full scale) with short linear ramps at both ends, so it starts and stops
// without a click.
std::vector<std::int16_t> square_tone(int rate, double hertz, double seconds, double volume);

// Threading: the event loop's thread only.
class Beeper {
 public:
  Beeper() = default;
  Beeper(const Beeper&) = delete;
  Beeper& operator=(const Beeper&) = delete;
  ~Beeper();

  // Opens the default output device, paused; false (and silence) when there is none.
  bool open();
  void play(std::uint64_t now_ms);
  // Pauses the device once the tone has played out, so an idle program does not stream silence.
  void idle(std::uint64_t now_ms);
  // Milliseconds until idle() has something to do; negative when nothing is playing.
  std::int64_t ms_until_idle(std::uint64_t now_ms) const;

 private:
  SDL_AudioDeviceID device_ = 0;
  std::vector<std::int16_t> tone_;
  bool playing_ = false;
  std::uint64_t ends_at_ms_ = 0;
};

}  // namespace kazum::sdl
