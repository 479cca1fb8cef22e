#include "platform/input/fresh_keys.h"

namespace kazum::platform {

bool takes_fresh_keys(ScreenReads what, std::uint64_t number) {
  switch (what) {
    case ScreenReads::kAnyKey: return number > 1;
    case ScreenReads::kContinueOrQuit: return true;
    case ScreenReads::kNothing:
    case ScreenReads::kColorPickerP1:
    case ScreenReads::kColorPickerP2:
    case ScreenReads::kTypedLine:
    case ScreenReads::kFight:
    case ScreenReads::kKeySetup: return false;
  }
  return false;
}

bool FreshKeys::first_look(Seen& seen, const Console& console) {
  const std::uint64_t number = console.screens_begun();
  // A console of a new run (even one made where the last one was) starts again from its title.
  if (seen.console == &console && seen.screen == number) return false;
  seen = {&console, number};
  return takes_fresh_keys(console.screen_reads(), number);
}

}  // namespace kazum::platform
