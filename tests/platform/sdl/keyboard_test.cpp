// The window's keyboard fed SDL's events as the desktop sends them: every press gives one key,
// whichever of its key event and its text event brings it, on every kind of screen.
#include "platform/sdl/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/common/system_port.h"
#include "support/keys.h"

namespace kazum::sdl {
namespace {

using platform::FightAction;
using test::ch;

struct ClockPort : SystemPort {
  void key_starved(KeyQueue& /*queue*/) override {}
};

SDL_Event down(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event up(SDL_Scancode sc) {
  SDL_Event e = down(sc, 0);
  e.type = SDL_KEYUP;
  return e;
}

SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

struct Case {
  const char* name;
  ScreenReads reads;
  std::vector<SDL_Event> events;
  std::vector<Key> keys;
};

TEST(Keyboard, EveryPressGivesOneKey) {
  // Player 1's punch is bound to Q; the fight's own punch key no longer acts.
  std::array<std::uint16_t, platform::kFightActions> bound{};
  bound[static_cast<std::size_t>(FightAction::kP1Punch)] = SDL_SCANCODE_Q;
  const Key punch = platform::game_key(FightAction::kP1Punch);
  ASSERT_EQ(punch, ch('c'));  // the game's own key, typed below
  const auto q = [](Uint16 mod = KMOD_NONE, bool repeat = false) {
    return down(SDL_SCANCODE_Q, SDLK_q, mod, repeat);
  };
  const Case cases[] = {
      {"Letter", ScreenReads::kTypedLine, {q(), text("q"), up(SDL_SCANCODE_Q)}, {ch('q')}},
      // The system's repeats and their text: the keyboard's own repeater repeats instead.
      {"SystemRepeat",
       ScreenReads::kTypedLine,
       {q(), text("q"), q(KMOD_NONE, true), text("q"), q(KMOD_NONE, true), text("q")},
       {ch('q')}},
      {"AltLetter", ScreenReads::kTypedLine, {q(KMOD_LALT), text("q")}, {Key::extended(16)}},
      {"BoundFightKey",
       ScreenReads::kFight,
       {q(), text("q"), q(KMOD_NONE, true), text("q")},
       {punch}},
      {"BoundKeyOutsideTheFight", ScreenReads::kAnyKey, {q(), text("q")}, {ch('q')}},
      {"ReplacedGameKey", ScreenReads::kFight, {down(SDL_SCANCODE_C, SDLK_c), text("c")}, {}},
      // The key-setup screen takes the physical key; the key pushed with it ends its wait.
      {"KeySetup", ScreenReads::kKeySetup, {q(), text("q")}, {Key::character(0)}},
      // Text no press brought (an input method) after a press that was taken.
      {"TextAfterRelease",
       ScreenReads::kFight,
       {q(), text("q"), up(SDL_SCANCODE_Q), text("\xC3\xA9")},
       {punch, Key::character(130)}},
  };
  for (const Case& c : cases) {
    ClockPort port;
    Console console(port);
    Keyboard keyboard(port);
    keyboard.attach(&console);
    keyboard.set_fight_keys(bound);
    keyboard.screen_reads(c.reads);
    for (const SDL_Event& e : c.events) keyboard.handle(e);
    std::vector<Key> queued;
    while (const std::optional<Key> k = console.keys().pop()) queued.push_back(*k);
    EXPECT_EQ(queued, c.keys) << c.name;
  }
}

// A held letter repeats as the key its text gave, until released or the window loses the
// keyboard; the key-setup screen keeps the press it took.
TEST(Keyboard, HeldKeysRepeatTheirText) {
  using namespace std::chrono_literals;
  ClockPort port;
  Console console(port);
  Keyboard keyboard(port);
  keyboard.attach(&console);
  keyboard.screen_reads(ScreenReads::kTypedLine);
  const auto queued = [&] {
    std::vector<Key> keys;
    while (const std::optional<Key> k = console.keys().pop()) keys.push_back(*k);
    return keys;
  };
  keyboard.handle(down(SDL_SCANCODE_Z, SDLK_z));
  EXPECT_EQ(keyboard.handle(text("z")), Keyboard::Heard::kTyped);
  keyboard.push_due_repeats(port.monotonic_now() + 1s);
  EXPECT_EQ(queued(), (std::vector<Key>{ch('z'), ch('z')}));
  keyboard.handle(up(SDL_SCANCODE_Z));
  keyboard.push_due_repeats(port.monotonic_now() + 2s);
  EXPECT_EQ(queued(), std::vector<Key>{});

  keyboard.handle(down(SDL_SCANCODE_X, SDLK_x));
  keyboard.handle(text("x"));
  keyboard.focus_lost();
  keyboard.push_due_repeats(port.monotonic_now() + 1s);
  EXPECT_EQ(queued(), std::vector<Key>{ch('x')});

  keyboard.screen_reads(ScreenReads::kKeySetup);
  EXPECT_EQ(keyboard.handle(down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)),
            Keyboard::Heard::kToggleFullscreen);  // Alt+Enter still switches
  keyboard.handle(down(SDL_SCANCODE_W, SDLK_w));
  const std::optional<platform::PhysicalPress> press = keyboard.take_press();
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->usage, SDL_SCANCODE_W);
  EXPECT_EQ(press->layout_char, U'w');
  EXPECT_FALSE(keyboard.take_press().has_value());
}

}  // namespace
}  // namespace kazum::sdl
