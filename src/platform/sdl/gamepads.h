// Gamepads on the desktop: SDL's game controllers (its built-in mapping database, plus a
// gamecontrollerdb.txt beside the settings when there is one), hot-plugged at any time, their
// buttons and left stick turned into keys by the shared rules (platform/input/gamepad_rules.h).
//
// Idle: SDL's joystick polling inside its event wait is turned off (it would wake every
// millisecond); instead the port reads the pads once per wait (update()), and while a pad is
// plugged in its waits last at most a refresh, so a press reaches the game within one.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/key_queue.h"
#include "console/port.h"
#include "console/screen_reads.h"
#include "platform/input/gamepad_rules.h"
#include "platform/input/key_repeat.h"

namespace kazum::sdl {

class Gamepads {
 public:
  explicit Gamepads(platform::KeyRepeater& repeater) : rules_(repeater) {}
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;
  ~Gamepads();

  // Before SDL_Init: turns SDL's own polling off.
  static void prepare();
  // After SDL_Init: starts the game controllers, with the mappings of `extra_mappings` when that
  // file exists. A reason on failure (the game then plays without pads).
  std::string open(const std::filesystem::path& extra_mappings);

  // Reads the pads (and looks for new ones): their events follow in SDL's queue. At most once
  // per kUpdateGap: the melt's paced copies wait 2000 times a second, and a read costs tens of
  // microseconds.
  void update(Nanos now);
  static constexpr Nanos kUpdateGap = std::chrono::milliseconds(4);
  // A controller event: pads plugged in and out, buttons and the stick; keys go to `push`.
  // False for any other event.
  bool handle(const SDL_Event& e, Nanos now, const std::function<void(Key)>& push);
  bool any() const { return !open_.empty(); }

  void screen_reads(ScreenReads what) { rules_.screen_reads(what); }
  void keyboard_typed() { rules_.keyboard_typed(); }

 private:
  struct Open {
    SDL_JoystickID id;
    SDL_GameController* controller;
  };
  void close(SDL_JoystickID id);

  platform::Gamepads rules_;
  std::vector<Open> open_;
  bool started_ = false;
  std::optional<Nanos> last_update_;
};

}  // namespace kazum::sdl
