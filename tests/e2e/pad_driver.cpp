// A test-only build of the desktop game with pretend gamepads: the program as src/main.cpp makes
// it (saved settings, the SDL window), with two SDL virtual game controllers plugged in before
// the game starts, which a test then works through the FIFO that KAZUM_PAD_FIFO names, one
// command a line:
//   press PAD BUTTON      release PAD BUTTON     (BUTTON by SDL's names: a, b, back, start,
//                                                 dpup, dpdown, dpleft, dpright, ...)
//   axis PAD AXIS VALUE   (AXIS leftx or lefty, VALUE -32768..32767)
//   plug                  unplug PAD             (PAD counts from 0 in the order plugged in)
// With KAZUM_TRACE_PRESENT=1 it writes the monotonic time of every press on stderr
// ("pad-driver press NS"), beside the game's own trace of keys and frames.
// The commands run on a thread of their own: SDL's virtual joysticks take their state under its
// joystick lock, and the game's thread reads it at its next wait, as it reads a real pad.
// None of this is in the shipped game.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/settings/command_line.h"
#include "platform/settings/settings.h"

namespace {

struct VirtualPads {
  std::vector<SDL_JoystickID> ids;  // in the order plugged in; -1 once unplugged
  std::vector<SDL_Joystick*> joysticks;

  bool plug() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "kazum test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return false;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (j == nullptr) return false;
    ids.push_back(SDL_JoystickInstanceID(j));
    joysticks.push_back(j);
    return true;
  }

  void unplug(std::size_t pad) {
    if (pad >= ids.size() || ids[pad] < 0) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == ids[pad]) {
        SDL_JoystickClose(joysticks[pad]);
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    ids[pad] = -1;
    joysticks[pad] = nullptr;
  }

  SDL_Joystick* at(std::size_t pad) const {
    return pad < joysticks.size() ? joysticks[pad] : nullptr;
  }
};

// A virtual pad is a state that the game's thread reads at its next wait, as it reads a real
// pad: a press and its release set before that read would never be seen. A real pad's press
// lasts longer than the game's waits, but on a starved machine a test's short tap may not, so
// the next command waits (2 s at most: the game may have ended) until the game has read this one.
void seen_by_game(SDL_Joystick* j, int button, Uint8 state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    SDL_LockJoysticks();
    const Uint8 read = SDL_JoystickGetButton(j, button);
    SDL_UnlockJoysticks();
    if (read == state) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void serve_commands(VirtualPads* pads, std::string fifo) {
  const char* trace_env = std::getenv("KAZUM_TRACE_PRESENT");
  const bool trace = trace_env != nullptr && trace_env[0] == '1';
  std::ifstream in(fifo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string verb, name;
    std::size_t pad = 0;
    words >> verb;
    if (verb == "plug") {
      if (!pads->plug()) std::fprintf(stderr, "pad-driver: plug: %s\n", SDL_GetError());
      continue;
    }
    words >> pad;
    if (verb == "unplug") {
      pads->unplug(pad);
      continue;
    }
    words >> name;
    SDL_Joystick* j = pads->at(pad);
    if (j == nullptr) {
      std::fprintf(stderr, "pad-driver: no pad %zu\n", pad);
      continue;
    }
    if (verb == "press" || verb == "release") {
      const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
      if (b == SDL_CONTROLLER_BUTTON_INVALID) {
        std::fprintf(stderr, "pad-driver: no button %s\n", name.c_str());
        continue;
      }
      const Uint8 state = verb == "press" ? SDL_PRESSED : SDL_RELEASED;
      SDL_JoystickSetVirtualButton(j, b, state);
      if (trace && verb == "press") {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "pad-driver press %lld\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      }
      seen_by_game(j, b, state);
    } else if (verb == "axis") {
      int value = 0;
      words >> value;
      const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name.c_str());
      if (a == SDL_CONTROLLER_AXIS_INVALID) {
        std::fprintf(stderr, "pad-driver: no axis %s\n", name.c_str());
        continue;
      }
      SDL_JoystickSetVirtualAxis(j, a, static_cast<Sint16>(value));
    } else {
      std::fprintf(stderr, "pad-driver: unknown command '%s'\n", line.c_str());
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  using kazum::platform::CommandLine;
  const auto settings_path = kazum::platform::settings_file();
  const kazum::platform::Settings settings = kazum::platform::load_settings(
      settings_path,
      [](const std::string& warning) { std::fprintf(stderr, "kazum: %s\n", warning.c_str()); });
  const CommandLine command =
      kazum::platform::parse_command_line(argc, argv, {settings.fullscreen, settings.scaling});
  if (command.action != CommandLine::Action::kRun) {
    std::fprintf(stderr, "pad-driver: %s\n", command.error.c_str());
    return 2;
  }
  kazum::sdl::SdlPlatform platform;
  platform.keep_settings(settings_path, settings);
  if (const std::string failure = platform.open(command.options); !failure.empty()) {
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());
    return 1;
  }
  static VirtualPads pads;
  const int count = std::getenv("KAZUM_PADS") != nullptr ? std::atoi(std::getenv("KAZUM_PADS")) : 2;
  for (int i = 0; i < count; ++i) {
    if (!pads.plug()) {
      std::fprintf(stderr, "pad-driver: cannot make a virtual pad: %s\n", SDL_GetError());
      return 1;
    }
  }
  if (const char* fifo = std::getenv("KAZUM_PAD_FIFO")) {
    std::thread(serve_commands, &pads, std::string(fifo)).detach();
  }
  kazum::Console console(platform.port());
  return platform.run(console, [](kazum::Console& c) { kazum::run_game(c); });
}
