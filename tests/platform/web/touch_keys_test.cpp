// The page's on-screen buttons send what the keyboard's keys for the same things send: each
// button's key against the key the page's keyboard rules give for its key press.
#include "platform/web/touch_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/web/web_keys.h"

namespace kazum::web {
namespace {

struct Pair {
  const char* button;
  const char* code;  // the keyboard's key for it (KeyboardEvent.code and key)
  const char* key;
  // Passed to key_down, since the same press can be kept or left to the browser depending on what
  // the screen reads.
  ScreenReads reads;
};

constexpr Pair kPairs[] = {
    {"Continue", "Space", " ", ScreenReads::kFight},
    {"Quit", "Escape", "Escape", ScreenReads::kFight},
    {"Left", "ArrowLeft", "ArrowLeft", ScreenReads::kFight},
    {"Right", "ArrowRight", "ArrowRight", ScreenReads::kFight},
    {"Enter", "Enter", "Enter", ScreenReads::kTypedLine},
    {"Backspace", "Backspace", "Backspace", ScreenReads::kTypedLine},
    {"0", "Digit0", "0", ScreenReads::kTypedLine},
    {"3", "Digit3", "3", ScreenReads::kTypedLine},
    {"9", "Digit9", "9", ScreenReads::kTypedLine},
    {"Player 1 left", "KeyZ", "z", ScreenReads::kFight},
    {"Player 1 right", "KeyX", "x", ScreenReads::kFight},
    {"Player 1 punch", "KeyC", "c", ScreenReads::kFight},
    {"Player 1 kick", "Space", " ", ScreenReads::kFight},
    {"Player 2 left", "ArrowLeft", "ArrowLeft", ScreenReads::kFight},
    {"Player 2 right", "ArrowRight", "ArrowRight", ScreenReads::kFight},
    {"Player 2 punch", "Numpad0", "0", ScreenReads::kFight},
    {"Player 2 kick", "Numpad1", "1", ScreenReads::kFight},
};

TEST(TouchButtons, SendTheKeyboardsKeys) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.button);
    const std::optional<int> b = touch_button(p.button);
    // Stops here on an unknown name, because b is dereferenced below as an index into
    // touch_buttons().
    ASSERT_TRUE(b.has_value());
    platform::KeyMapper mapper;
    BrowserKey k{p.code, p.key};
    // The Numpad0 and Numpad1 rows type digits, which is what a keypad does with Num Lock on.
    k.num_lock = true;
    WebKeyResult r = key_down(mapper, k, p.reads);
    // When key_down gives no key, the typed character goes through the same mapper instead.
    // typed_text gives an empty string for a named key such as "Enter".
    if (r.keys.empty()) r.keys = mapper.text(typed_text(p.key));
    // An assertion that ends the test, since front() on an empty list is undefined.
    ASSERT_EQ(r.keys.size(), 1u);
    EXPECT_EQ(touch_buttons()[static_cast<std::size_t>(*b)].key, r.keys.front());
  }
}

TEST(TouchButtons, EveryDigitAndNoOtherName) {
  std::set<std::string> names;
  for (const TouchButton& b : touch_buttons())
    EXPECT_TRUE(names.insert(std::string(b.name)).second);
  for (char d = '0'; d <= '9'; ++d) EXPECT_TRUE(touch_button(std::string(1, d)).has_value());
  // The fourteen names in kPairs that are not digits and the ten digits make 24, so adding a
  // button means changing this count.
  EXPECT_EQ(names.size(), 24u);
  EXPECT_FALSE(touch_button("").has_value());
  // Names match by exact case, and by the button's name rather than the key's.
  EXPECT_FALSE(touch_button("player 1 left").has_value());
  EXPECT_FALSE(touch_button("Escape").has_value());
}

}  // namespace
}  // namespace kazum::web
