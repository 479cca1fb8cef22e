#include "platform/web/web_keys.h"

#include <optional>

#include "platform/web/browser_codes.h"

namespace kazum::web {
namespace {

namespace hid = platform::hid;

bool is_keypad_key(std::uint16_t usage) { return usage >= hid::kKp1 && usage <= hid::kKpPeriod; }

}  // namespace

bool is_browser_key(const BrowserKey& k) {
  if (k.meta) return true;
  const std::optional<std::uint16_t> usage = usage_of_code(k.code);
  if (!usage) return false;
  if (*usage == hid::kF1 + 4 || *usage == hid::kF1 + 10 || *usage == hid::kF12) return true;
  const auto letter = [&](char c) { return *usage == hid::kA + (c - 'a'); };
  if (k.ctrl && !k.right_alt) {
    if (letter('i') && k.shift) return true;
    // Reload, the address bar, find, and new tabs and windows or closing one: the browser's on
    // every screen, the typed line's too (its Insert, next word and end have their own keys).
    if (!k.left_alt &&
        (letter('r') || letter('l') || letter('f') || letter('t') || letter('w') || letter('n'))) {
      return true;
    }
    switch (*usage) {
      case hid::kEqual:  // with Shift, plus
      case hid::kMinus:
      case hid::k0:
      case hid::kKpPlus:
      case hid::kKpMinus:
      case hid::kKp0: return true;
      default: break;
    }
  }
  // Back and forward; the address bar and the browser's menu.
  return k.left_alt && !k.ctrl &&
         (*usage == hid::kLeft || *usage == hid::kRight || letter('d') || letter('f'));
}

std::string_view typed_text(std::string_view key) {
  return layout_char_of_key(key) != 0 ? key : std::string_view{};
}

platform::KeyPress key_press(const BrowserKey& k) {
  platform::KeyPress p;
  p.usage = usage_of_code(k.code).value_or(0);
  p.layout_char = layout_char_of_key(k.key);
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

namespace {

// A Ctrl+letter's control code (1 to 26), as the line editor reads it.
bool is_ctrl_letter(const platform::KeyAction& a) {
  return a.kind == platform::KeyAction::Kind::kKey && a.key.kind == Key::Kind::kChar &&
         a.key.code >= 1 && a.key.code <= 26;
}

// Whether a key the table gives only makes the screen in front of the player redraw, so the
// browser may have it instead.
bool only_redraws(const platform::KeyPress& press, const platform::KeyAction& a,
                  ScreenReads reads) {
  if (reads == ScreenReads::kTypedLine || (press.mods & platform::mod::kCtrl) == 0) return false;
  if (press.usage < hid::kA || press.usage > hid::kA + 25 || !is_ctrl_letter(a)) return false;
  return !(a.key.code == 3 && reads == ScreenReads::kNothing);  // Ctrl+C may stop a typed line
}

}  // namespace

WebKeyResult key_down(platform::KeyMapper& mapper, const BrowserKey& k, ScreenReads reads) {
  WebKeyResult r;
  if (is_browser_key(k)) return r;
  using Kind = platform::KeyAction::Kind;
  const platform::KeyPress press = key_press(k);
  r.usage = press.usage;
  const platform::KeyAction action = mapper.key_down(press);
  if (only_redraws(press, action, reads)) return r;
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
  return r;
}

KeyAnswer key_answer(const WebKeyResult& r, bool repeat) {
  if (!r.taken) return KeyAnswer::kBrowser;
  if (repeat) return KeyAnswer::kTaken;
  if (r.toggle_fullscreen) return KeyAnswer::kToggleFullscreen;
  if (r.toggle_scaling) return KeyAnswer::kScalingChanged;
  return KeyAnswer::kTaken;
}

}  // namespace kazum::web
