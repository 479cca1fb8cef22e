// The window's keyboard: SDL's key events through the shared key table (sdl_keys.h), each press
// paired with the text event that follows it; held keys repeated each on its own (the system's
// repeats, which follow only the last key pressed, are dropped); the fight's bound keys; the
// key-setup screen's presses; the screens that take only fresh keys (fresh_keys.h). Every key
// of the window's, the pads' too, reaches the console's queue through push() and the key filter.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "console/console.h"
#include "platform/input/fight_keys.h"
#include "platform/input/fresh_keys.h"
#include "platform/input/key_map.h"
#include "platform/input/key_repeat.h"
#include "platform/input/key_setup.h"

namespace kazum::sdl {

// Threading: the port's (the main) thread.
class Keyboard final : public platform::PhysicalKeys {
 public:
  explicit Keyboard(ConsolePort& clock) : clock_(clock) {}  // the port, for its monotonic clock

  // The console whose queue takes the keys.
  void attach(Console* console) { console_ = console; }
  void set_filter(std::function<std::optional<Key>(const Key&)> f) { filter_ = std::move(f); }
  void set_fight_keys(const std::array<std::uint16_t, platform::kFightActions>& bound) {
    bindings_ = platform::FightBindings(bound);
  }
  void screen_reads(ScreenReads what) { reads_ = what; }
  platform::KeyRepeater& repeater() { return repeater_; }  // the pads' held buttons repeat too

  // What a key event asks of the window beside the keys it queued.
  enum class Heard : std::uint8_t { kNothing, kTyped, kToggleFullscreen, kToggleScaling };
  // SDL_KEYDOWN, SDL_KEYUP and SDL_TEXTINPUT (kNothing for others). kTyped: the game takes a key
  // typed on the keyboard, which the pads' rules hear of.
  Heard handle(const SDL_Event& e);
  void focus_lost();  // its key-ups go to another window

  void push(Key k);  // a key of the window's, through the filter
  void push_due_repeats(Nanos now);
  std::optional<Nanos> next_repeat() const { return repeater_.next_due(); }

  // At each wait: held keys do not answer a screen that takes fresh keys, whoever reads it.
  void at_wait();
  // At a read of this machine's keys: true at a fresh-key screen's first read, when the caller
  // takes in the events the desktop has already sent, then calls drop_typed_ahead().
  bool fresh_read() { return console_ != nullptr && fresh_.at_read(*console_); }
  void drop_typed_ahead(KeyQueue& queue);

  std::optional<platform::PhysicalPress> take_press() override {
    return std::exchange(kept_press_, std::nullopt);
  }

 private:
  Heard key_down(const SDL_KeyboardEvent& e);
  Heard text(const char* utf8);
  // A key from the keyboard (not a pad): in the fight, the game's own key of an action that has
  // a key bound no longer acts.
  bool acts(Key k) const { return !(reads_ == ScreenReads::kFight && bindings_.replaced(k)); }

  ConsolePort& clock_;
  Console* console_ = nullptr;
  std::function<std::optional<Key>(const Key&)> filter_;
  platform::KeyMapper mapper_;  // which also drops the text of the presses taken here
  platform::KeyRepeater repeater_;
  platform::FreshKeys fresh_;
  ScreenReads reads_ = ScreenReads::kNothing;
  platform::FightBindings bindings_;
  std::optional<SDL_Scancode> text_press_;  // a press whose key comes with the text event next
  std::optional<platform::PhysicalPress> kept_press_;  // for the key-setup screen
};

}  // namespace kazum::sdl
