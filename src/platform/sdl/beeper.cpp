#include "platform/sdl/beeper.h"

#include <algorithm>
#include <cmath>

namespace kazum::sdl {
namespace {

constexpr double kHertz = 800.0;
constexpr double kSeconds = 0.25;
constexpr double kVolume = 0.2;
constexpr double kRampSeconds = 0.01;
// Beeps in quick succession do not pile up beyond this much queued sound.
constexpr std::size_t kMaxQueuedTones = 2;
// The device stays open this long after a tone: long enough for its own buffer to play out, and
// for a run of beeps (a held key the line editor refuses) to share one opening.
constexpr std::uint64_t kCloseDelayMs = 1000;

}  // namespace

std::vector<std::int16_t> square_tone(int rate, double hertz, double seconds, double volume) {
  const auto n = static_cast<std::size_t>(std::lround(rate * seconds));
  const auto ramp =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate * kRampSeconds)));
  std::vector<std::int16_t> out(n);
  const double amplitude = 32767.0 * std::clamp(volume, 0.0, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = std::fmod(static_cast<double>(i) * hertz / rate, 1.0);
    const double envelope = std::min({1.0, static_cast<double>(i) / static_cast<double>(ramp),
                                      static_cast<double>(n - 1 - i) / static_cast<double>(ramp)});
    const double v = (phase < 0.5 ? amplitude : -amplitude) * envelope;
    out[i] = static_cast<std::int16_t>(std::lround(v));
  }
  return out;
}

Beeper::~Beeper() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

bool Beeper::open() {
  available_ = SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return available_;
}

void Beeper::play(std::uint64_t now_ms) {
  if (!available_) return;
  if (device_ == 0) {
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      available_ = false;  // no device: silent from now on, without asking again at every beep
      return;
    }
    if (have.freq != rate_) tone_ = square_tone(have.freq, kHertz, kSeconds, kVolume);
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
  }
  const std::size_t tone_bytes = tone_.size() * sizeof(std::int16_t);
  if (SDL_GetQueuedAudioSize(device_) >= kMaxQueuedTones * tone_bytes) return;
  SDL_QueueAudio(device_, tone_.data(), static_cast<Uint32>(tone_bytes));
  const auto ms = static_cast<std::uint64_t>(kSeconds * 1000);
  ends_at_ms_ = std::max(ends_at_ms_, now_ms) + ms;
}

void Beeper::idle(std::uint64_t now_ms) {
  if (device_ == 0 || now_ms < ends_at_ms_ + kCloseDelayMs) return;
  if (SDL_GetQueuedAudioSize(device_) > 0) {
    ends_at_ms_ = now_ms;
    return;
  }
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

std::int64_t Beeper::ms_until_idle(std::uint64_t now_ms) const {
  if (device_ == 0) return -1;
  const auto due = ends_at_ms_ + kCloseDelayMs;
  return due > now_ms ? static_cast<std::int64_t>(due - now_ms) : 0;
}

}  // namespace kazum::sdl
