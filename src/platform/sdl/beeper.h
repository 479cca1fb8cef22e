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

// The output device is open only while a tone plays, so an idle program streams no silence to
// the sound server.
class Beeper {
 public:
  Beeper() = default;
  Beeper(const Beeper&) = delete;
  Beeper& operator=(const Beeper&) = delete;
  ~Beeper();

  // Starts SDL's audio; false (and silence from then on) when there is none.
  bool open();
  void play(std::uint64_t now_ms);
  // Closes the device once the tone has played out.
  void idle(std::uint64_t now_ms);
  // Milliseconds until idle() has something to do; negative when nothing is playing.
  std::int64_t ms_until_idle(std::uint64_t now_ms) const;

 private:
  bool available_ = false;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  std::vector<std::int16_t> tone_;
  std::uint64_t ends_at_ms_ = 0;
};

}  // namespace kazum::sdl
