// The browser's key events as presses of the shared key table. Pure C++ (no emscripten), so its
// rules are tested like the others'.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/key_queue.h"
#include "console/screen_reads.h"
#include "platform/input/key_map.h"

namespace kazum::web {

// What the page's keydown listener passes on: the event's `code` and `key`, and its modifier
// state (JS side: which Alt key is down is tracked from the Alt keys' own events).
struct BrowserKey {
  std::string_view code;  // KeyboardEvent.code ("KeyA", "ArrowLeft")
  std::string_view key;   // KeyboardEvent.key ("a", "A", "ArrowLeft", "Dead")
  bool shift = false;
  bool ctrl = false;
  bool left_alt = false;
  bool right_alt = false;  // AltRight or AltGraph
  bool meta = false;       // Cmd or the Windows key: the system's and the browser's combinations
  bool num_lock = false;   // getModifierState("NumLock"), which some browsers do not know
  bool repeat = false;
};

struct WebKeyResult {
  std::vector<Key> keys;  // for the console's queue, in order
  bool toggle_fullscreen = false;
  bool toggle_scaling = false;  // Alt+S: sharp or integer scaling
  bool taken = false;           // the game took the key: the page must preventDefault it
  std::uint16_t usage = 0;      // the physical key (0: one the table does not know)
};

// What the page does with a keydown, as kazum_key_down answers it (page.js names the same
// numbers in its KeyAnswer).
enum class KeyAnswer : int {
  kBrowser = 0,           // the browser has it: not prevented
  kTaken = 1,             // the game took it: prevented
  kToggleFullscreen = 2,  // taken; the page switches full screen
  kScalingChanged = 3,    // taken; the scaling changed, the page lays the canvas out again
};

// The answer to a keydown that gave `r`. A repeat of the browser's own switches nothing (held
// keys repeat through the page's repeater): it is only kept from the browser or not.
KeyAnswer key_answer(const WebKeyResult& r, bool repeat);

// The browser's own keys, never taken on any screen: F5 (reload), F11 (full screen), F12 and
// Ctrl+Shift+I (developer tools), the zoom keys (Ctrl with plus, minus or 0), Alt+Left and
// Alt+Right (back and forward) and every Meta combination.
bool is_browser_key(const BrowserKey& k);

// The press as the shared key table sees it. The keypad's Num Lock state follows what the key
// types: a keypad key whose `key` is a digit or a point has Num Lock on, one whose `key` names a
// movement ("End", "ArrowLeft") has it off, whatever the reported state says.
platform::KeyPress key_press(const BrowserKey& k);

// One keydown through the mapper: the keys it gives (the table's key, or the characters `key`
// types) and whether the page must keep it from the browser. Beside the browser's own keys, a
// Ctrl+letter goes to the browser untaken unless the screen is a typed line, where it edits
// (Ctrl+C also where the screen is not known, since it stops a typed line).
WebKeyResult key_down(platform::KeyMapper& mapper, const BrowserKey& k,
                      ScreenReads reads = ScreenReads::kNothing);

// The event's text as UTF-8: `key` when it is one character, else nothing.
std::string_view typed_text(std::string_view key);

}  // namespace kazum::web
