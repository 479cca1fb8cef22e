// The keyboard in the window: SDL's key events turned into the console's keys by the shared rules
// (platform/input/key_map.h), each press paired with the text event that follows it; held keys
// repeated each on its own (the system's repeats, which follow only the last key pressed, are
// dropped); the fight's bound keys; the key-setup screen's presses; and the screens that take
// only fresh keys (fresh_keys.h). Every key of the window's, the pads' too, reaches the console's
// queue through push() and the key filter.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "console/console.h"
#include "console/key_queue.h"
#include "console/port.h"
#include "console/screen_reads.h"
#include "platform/input/fight_action.h"
#include "platform/input/fight_keys.h"
#include "platform/input/fresh_keys.h"
#include "platform/input/key_map.h"
#include "platform/input/key_repeat.h"
#include "platform/input/key_setup.h"

namespace kazum::sdl {

// Threading: the port's (the main) thread.
class Keyboard final : public platform::PhysicalKeys {
 public:
  // Times come from `clock` (the port's monotonic clock).
  explicit Keyboard(ConsolePort& clock) : clock_(clock) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The console whose queue takes the keys and whose screens are watched for fresh keys.
  void attach(Console* console) { console_ = console; }
  void set_filter(std::function<std::optional<Key>(const Key&)> filter) {
    filter_ = std::move(filter);
  }
  void set_fight_keys(const std::array<std::uint16_t, platform::kFightActions>& bound) {
    bindings_ = platform::FightBindings(bound);
  }
  void screen_reads(ScreenReads what) { reads_ = what; }
  // Shared with the pads, whose held buttons repeat in it too.
  platform::KeyRepeater& repeater() { return repeater_; }

  // What a key event asks of the rest of the window, beside the keys it queued.
  enum class Heard : std::uint8_t {
    kNothing,
    kTyped,  // the game takes a key typed on the keyboard (the pads' rules hear of it)
    kToggleFullscreen,
    kToggleScaling,
  };
  // SDL_KEYDOWN, SDL_KEYUP and SDL_TEXTINPUT; kNothing for any other event.
  Heard handle(const SDL_Event& e);
  // The window lost the keyboard: its key-ups go to another window.
  void focus_lost();

  // Queues `k`, a key of the window's, through the filter.
  void push(Key k);
  void push_due_repeats(Nanos now);
  std::optional<Nanos> next_repeat() const { return repeater_.next_due(); }

  // At each wait: held keys do not answer a screen that takes fresh keys, whoever reads them.
  void at_wait();
  // At a read of this machine's keys: true at the first read of a screen that takes fresh keys,
  // when the caller takes in the events the desktop has already sent, then drop_typed_ahead().
  bool fresh_read() { return console_ != nullptr && fresh_.at_read(*console_); }
  void drop_typed_ahead(KeyQueue& queue);

  std::optional<platform::PhysicalPress> take_press() override {
    return std::exchange(kept_press_, std::nullopt);
  }

 private:
  Heard key_down(const SDL_KeyboardEvent& e);
  void key_up(const SDL_KeyboardEvent& e);
  Heard text(const char* utf8);
  // A key from the keyboard (not a pad): in the fight, the game's own key of an action that has
  // a key bound no longer acts.
  bool acts(Key k) const { return !(reads_ == ScreenReads::kFight && bindings_.replaced(k)); }

  ConsolePort& clock_;
  Console* console_ = nullptr;
  std::function<std::optional<Key>(const Key&)> filter_;
  platform::KeyMapper mapper_;  // which also knows whether the text of the last press is dropped
  platform::KeyRepeater repeater_;
  platform::FreshKeys fresh_;
  ScreenReads reads_ = ScreenReads::kNothing;
  platform::FightBindings bindings_;
  std::optional<SDL_Scancode> text_press_;  // a press whose key comes with the text event next
  std::optional<platform::PhysicalPress> kept_press_;  // for the key-setup screen
};

}  // namespace kazum::sdl
