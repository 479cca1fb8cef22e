/*
 * Turns SDL key and text events into console keys. A press reaches key_down() through handle(),
 * which queues a key at once, keeps the press for the key-setup screen, or notes its scancode in
 * text_press_ so that text() can pair the character with it. Typed keys and due repeats meet in
 * push(), which runs the filter and needs an attached console for whatever the filter keeps.
 */
#include "platform/sdl/keyboard.h"

#include <vector>

#include "platform/common/trace.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/x11_window_watch.h"

namespace kazum::sdl {

Keyboard::Heard Keyboard::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: return key_down(e.key);
    case SDL_KEYUP:
      mapper_.key_up();
      repeater_.release(e.key.keysym.scancode);
      // The scancode is compared because another key may have gone down since: letting go of the
      // older one must not part the newer press from its text.
      if (text_press_ == e.key.keysym.scancode) text_press_.reset();
      return Heard::kNothing;
    case SDL_TEXTINPUT: return text(e.text.text);
    default: return Heard::kNothing;
  }
}

Keyboard::Heard Keyboard::key_down(const SDL_KeyboardEvent& e) {
  text_press_.reset();
  if (e.repeat != 0) {
    mapper_.hide_text();  // the repeater repeats the key, and its text with it
    return Heard::kNothing;
  }
  Uint16 mod = e.keysym.mod;
  if (e.keysym.scancode >= SDL_SCANCODE_KP_DIVIDE && e.keysym.scancode <= SDL_SCANCODE_KP_PERIOD) {
    // A Num Lock state found here overrides the event's bit for keypad keys; an empty result
    // leaves the bit as SDL sent it.
    if (const auto num_lock = x11_num_lock())
      mod = *num_lock ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM);
  }
  using Kind = platform::KeyAction::Kind;
  const platform::KeyPress press = key_press(e.keysym, mod, false);
  if (reads_ == ScreenReads::kFight) {
    if (const std::optional<Key> k = bindings_.bound(press.usage)) {  // a fight key players set
      push(*k);
      repeater_.press(e.keysym.scancode, *k, clock_.monotonic_now());
      mapper_.hide_text();
      return Heard::kNothing;
    }
  }
  const platform::KeyAction action = mapper_.key_down(press);
  if (reads_ == ScreenReads::kKeySetup && action.kind != Kind::kToggleFullscreen &&
      action.kind != Kind::kToggleScaling) {
    // The key-setup screen takes the physical key; the key pushed with it ends its wait.
    kept_press_ = platform::PhysicalPress{press.usage, press.layout_char};
    push(Key::character(0));
    mapper_.hide_text();
    return Heard::kNothing;
  }
  switch (action.kind) {
    case Kind::kKey:
      if (!acts(action.key)) return Heard::kNothing;
      push(action.key);
      repeater_.press(e.keysym.scancode, action.key, clock_.monotonic_now());
      return Heard::kTyped;
    case Kind::kToggleFullscreen: return Heard::kToggleFullscreen;
    case Kind::kToggleScaling: return Heard::kToggleScaling;
    case Kind::kText: text_press_ = e.keysym.scancode; return Heard::kNothing;
    case Kind::kNothing: return Heard::kNothing;
  }
  return Heard::kNothing;
}

Keyboard::Heard Keyboard::text(const char* utf8) {
  // Taking the press out leaves a second text event without one, so that event starts no repeat.
  const std::optional<SDL_Scancode> press = std::exchange(text_press_, std::nullopt);
  std::vector<Key> typed = mapper_.text(utf8);
  std::erase_if(typed, [&](Key k) { return !acts(k); });
  for (Key k : typed) push(k);
  // One character from one press repeats as that key; composed text does not repeat.
  if (press && typed.size() == 1) repeater_.press(*press, typed.front(), clock_.monotonic_now());
  return typed.empty() ? Heard::kNothing : Heard::kTyped;
}

void Keyboard::focus_lost() {
  repeater_.release_all();
  text_press_.reset();
}

void Keyboard::push(Key k) {
  // Taken before the filter runs, so both traces give the moment the key arrived.
  const Nanos at = clock_.monotonic_now();
  if (filter_) {
    const std::optional<Key> kept = filter_(k);
    if (!kept) {
      platform::trace("key-filtered", at);  // dropped, or sent on by the filter
      return;
    }
    k = *kept;
  }
  console_->keys().push(k);
  platform::trace("key", at);
}

void Keyboard::push_due_repeats(Nanos now) {
  for (Key k : repeater_.take_due(now)) push(k);
}

void Keyboard::at_wait() {
  if (console_ != nullptr && fresh_.at_wait(*console_)) repeater_.release_all();
}

void Keyboard::drop_typed_ahead(KeyQueue& queue) {
  // Repeats already due are pushed first, so that clearing the console's queue takes them too;
  // release_all() then stops keys still held from repeating onto the fresh screen.
  push_due_repeats(clock_.monotonic_now());
  if (!queue.empty()) platform::trace("typed-ahead-dropped", clock_.monotonic_now());
  queue.clear();
  repeater_.release_all();
}

}  // namespace kazum::sdl
