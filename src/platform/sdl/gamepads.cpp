/*
 * Keeps SDL's open controllers and the shared rules in step: a pad plugged in is opened and made
 * known to the rules, its button and stick events then go through them, and the keys they give are
 * pushed to the caller. Both sides know a pad by its joystick instance id. prepare() has to run
 * before SDL starts, and update() does nothing until open() has started the controllers.
 */
#include "platform/sdl/gamepads.h"

#include <algorithm>
#include <system_error>

namespace kazum::sdl {
namespace {

using platform::PadInput;

std::uint32_t pad_number(SDL_JoystickID id) { return static_cast<std::uint32_t>(id); }

}  // namespace

Gamepads::~Gamepads() {
  for (const Open& o : open_) SDL_GameControllerClose(o.controller);
}

void Gamepads::prepare() { SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0"); }

std::string Gamepads::open(const std::filesystem::path& extra_mappings) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    return std::string("no gamepads: ") + SDL_GetError();
  }
  // Set before the mappings are read, so a file that fails costs only its own mappings: the reason
  // is returned, yet update() goes on reading the pads.
  started_ = true;
  std::error_code ec;
  // With `ec` the test does not throw: a path that cannot be examined counts as no file.
  if (!extra_mappings.empty() && std::filesystem::is_regular_file(extra_mappings, ec)) {
    if (SDL_GameControllerAddMappingsFromFile(extra_mappings.string().c_str()) < 0) {
      return "the gamepad mappings in " + extra_mappings.string() +
             " cannot be read: " + SDL_GetError();
    }
  }
  return {};
}

void Gamepads::update() {
  if (started_) SDL_GameControllerUpdate();
}

void Gamepads::close(SDL_JoystickID id) {
  const auto it =
      std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.id == id; });
  // An id that was never opened, or is closed already, leaves the rules untouched.
  if (it == open_.end()) return;
  SDL_GameControllerClose(it->controller);
  open_.erase(it);
  rules_.disconnect(pad_number(id));
}

bool Gamepads::handle(const SDL_Event& e, Nanos now, const std::function<void(Key)>& push) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is a device index here; the pad's own number is its joystick instance id.
      SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
      // True says that the event was a controller's, not that the pad could be opened.
      if (c == nullptr) return true;
      const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
      if (std::any_of(open_.begin(), open_.end(), [&](const Open& o) { return o.id == id; })) {
        SDL_GameControllerClose(c);  // told twice (present at the start): opened once
        return true;
      }
      open_.push_back({id, c});
      rules_.connect(pad_number(id));
      return true;
    }
    // Here `which` is already the instance id, so it can be looked up in open_ as it is.
    case SDL_CONTROLLERDEVICEREMOVED: close(e.cdevice.which); return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      // The buttons come first among the inputs, in SDL's order; paddles and the like are not used.
      if (e.cbutton.button >= static_cast<int>(PadInput::kStickLeft)) return true;
      const auto input = static_cast<PadInput>(e.cbutton.button);
      if (e.type == SDL_CONTROLLERBUTTONUP) {
        rules_.release(pad_number(e.cbutton.which), input);
      } else {
        for (Key k : rules_.press(pad_number(e.cbutton.which), input, now)) push(k);
      }
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      platform::PadAxis axis{};
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        axis = platform::PadAxis::kLeftX;
      } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        axis = platform::PadAxis::kLeftY;
      } else {
        return true;
      }
      for (Key k : rules_.axis(pad_number(e.caxis.which), axis, e.caxis.value, now)) push(k);
      return true;
    }
    default: return false;
  }
}

}  // namespace kazum::sdl
