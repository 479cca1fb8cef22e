#include "platform/web/web_keys.h"

#include <optional>

namespace kazum::web {
namespace {

namespace hid = platform::hid;

bool is_keypad_key(std::uint16_t usage) { return usage >= hid::kKp1 && usage <= hid::kKpPeriod; }

}  // namespace

bool is_browser_key(const BrowserKey& k) {
  const std::optional<std::uint16_t> usage = platform::usage_of_code(k.code);
  if (!usage) return false;
  if (*usage == hid::kF1 + 4 || *usage == hid::kF1 + 10 || *usage == hid::kF12) return true;
  return *usage == hid::kA + ('i' - 'a') && k.ctrl && k.shift;
}

std::string_view typed_text(std::string_view key) {
  return platform::layout_char_of_key(key) != 0 ? key : std::string_view{};
}

platform::KeyPress key_press(const BrowserKey& k) {
  platform::KeyPress p;
  p.usage = platform::usage_of_code(k.code).value_or(0);
  p.layout_char = platform::layout_char_of_key(k.key);
  p.repeat = k.repeat;
  bool num_lock = k.num_lock;
  if (is_keypad_key(p.usage)) num_lock = !typed_text(k.key).empty();
  if (k.shift) p.mods |= platform::mod::kShift;
  if (k.ctrl) p.mods |= platform::mod::kCtrl;
  if (k.left_alt) p.mods |= platform::mod::kLeftAlt;
  if (k.right_alt) p.mods |= platform::mod::kRightAlt;
  if (num_lock) p.mods |= platform::mod::kNumLock;
  return p;
}

WebKeyResult key_down(platform::KeyMapper& mapper, const BrowserKey& k) {
  WebKeyResult r;
  if (is_browser_key(k)) return r;
  using Kind = platform::KeyAction::Kind;
  const platform::KeyPress press = key_press(k);
  r.usage = press.usage;
  const platform::KeyAction action = mapper.key_down(press);
  switch (action.kind) {
    case Kind::kKey:
      r.keys.push_back(action.key);
      r.taken = true;
      break;
    case Kind::kToggleFullscreen:
      r.toggle_fullscreen = true;
      r.taken = true;
      break;
    case Kind::kToggleScaling:
      r.toggle_scaling = true;
      r.taken = true;
      break;
    case Kind::kNothing: r.taken = true; break;
    case Kind::kText:
      // The browser sends no separate text event: the key's own character is the text.
      r.keys = mapper.text(typed_text(k.key));
      r.taken = !r.keys.empty();
      break;
  }
  mapper.key_up();  // the press and its text are one event here
  return r;
}

}  // namespace kazum::web
