/*
 * Turns pad buttons and stick pushes into the keys that the current screen takes. screen_reads
 * sets that screen, and press asks keys_for what the input means on it; axis feeds stick pushes
 * through press and release, so a stick follows the same path as a button. A pad must be connected
 * first, and gets its player from its first button. The repeater holds the keys that go on while
 * an input is held: press starts them, and release, disconnect and a change of screen end them.
 */
#include "platform/input/gamepad_rules.h"

#include <algorithm>

#include "platform/input/fight_keys.h"

namespace kazum::platform {
namespace {

constexpr Key kEnter = Key::character(13);
constexpr Key kEscape = Key::character(27);
constexpr Key kBackspace = Key::character(8);

// Rests on PadInput's order: whatever is declared from kStickLeft on counts as the stick.
bool is_button(PadInput in) { return in < PadInput::kStickLeft; }

// The D-pad's and the stick's directions alike.
enum class Direction { kNone, kLeft, kRight, kUp, kDown };
Direction direction(PadInput in) {
  switch (in) {
    case PadInput::kLeft:
    case PadInput::kStickLeft: return Direction::kLeft;
    case PadInput::kRight:
    case PadInput::kStickRight: return Direction::kRight;
    case PadInput::kUp:
    case PadInput::kStickUp: return Direction::kUp;
    case PadInput::kDown:
    case PadInput::kStickDown: return Direction::kDown;
    default: return Direction::kNone;
  }
}

// On the screens that take any key: a printable character for every button, since the
// finishing flash shows the key that ended "FINISH HIM/HER!". The Guide button is the system's.
constexpr std::array<char, kPadInputs> kAnyKeyChar = {
    'A', 'B', 'X', 'Y', '-', 0, '+', 'L', 'R', '[', ']', '^', 'v', '<', '>', 0, 0, 0, 0,
};

}  // namespace

// The pointer is into pads_, so it holds only until a pad is added or removed.
Gamepads::Pad* Gamepads::find(std::uint32_t pad) {
  auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == pad; });
  return it == pads_.end() ? nullptr : &*it;
}

const Gamepads::Pad* Gamepads::find(std::uint32_t pad) const {
  auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == pad; });
  return it == pads_.end() ? nullptr : &*it;
}

void Gamepads::connect(std::uint32_t pad) {
  if (find(pad) == nullptr) pads_.push_back({pad, std::nullopt, {}});
}

void Gamepads::disconnect(std::uint32_t pad) {
  if (find(pad) == nullptr) return;
  // Done before the pad is erased, since release ignores a pad it cannot find and could not end
  // these repeats later.
  for (std::size_t i = 0; i < kPadInputs; ++i) repeater_.release(repeat_id(pad, PadInput(i)));
  std::erase_if(pads_, [&](const Pad& p) { return p.id == pad; });
}

std::optional<int> Gamepads::player_of(std::uint32_t pad) const {
  const Pad* p = find(pad);
  return p != nullptr ? p->player : std::nullopt;
}

bool Gamepads::player_has_pad(int player) const {
  return std::any_of(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.player == player; });
}

std::vector<Key> Gamepads::press(std::uint32_t pad, PadInput input, Nanos now) {
  Pad* p = find(pad);
  if (p == nullptr) return {};
  // The lower free number of 0 and 1 is taken, even on a screen where the button gives no key. A
  // third pad stays without a player and tries again at its next button, so it can take the place
  // of one that left.
  if (!p->player && is_button(input) && input != PadInput::kGuide) {
    for (int player = 0; player < 2 && !p->player; ++player) {
      if (!player_has_pad(player)) p->player = player;
    }
  }
  // Set even when no key comes of it: axis reads this to count one push of the stick once.
  p->held[static_cast<std::size_t>(input)] = true;
  bool repeats = false;
  std::vector<Key> keys = keys_for(*p, input, repeats);
  if (repeats && keys.size() == 1) repeater_.press(repeat_id(pad, input), keys.front(), now);
  return keys;
}

void Gamepads::release(std::uint32_t pad, PadInput input) {
  Pad* p = find(pad);
  if (p == nullptr) return;
  p->held[static_cast<std::size_t>(input)] = false;
  repeater_.release(repeat_id(pad, input));
}

std::vector<Key> Gamepads::axis(std::uint32_t pad, PadAxis axis, int value, Nanos now) {
  Pad* p = find(pad);
  if (p == nullptr) return {};
  const PadInput negative = axis == PadAxis::kLeftX ? PadInput::kStickLeft : PadInput::kStickUp;
  const PadInput positive = axis == PadAxis::kLeftX ? PadInput::kStickRight : PadInput::kStickDown;
  std::vector<Key> keys;
  // A push starts at kStickPush and ends below kStickLetGo; between the two nothing changes, so a
  // stick resting near one limit does not flicker. On a swing straight across, the new direction
  // may be pressed before the old one is released.
  for (const auto& [in, pushed] : {std::pair{negative, -value}, std::pair{positive, value}}) {
    const bool held = p->held[static_cast<std::size_t>(in)];
    if (!held && pushed >= kStickPush) {
      const std::vector<Key> k = press(pad, in, now);
      keys.insert(keys.end(), k.begin(), k.end());
    } else if (held && pushed < kStickLetGo) {
      release(pad, in);
    }
  }
  return keys;
}

void Gamepads::screen_reads(ScreenReads what) {
  if (what == screen_) return;
  screen_ = what;
  typed_digit_ = 0;
  // The held flags stay as they are, so a stick still pushed gives nothing on the new screen until
  // it is let go and pushed again.
  for (const Pad& p : pads_) {
    for (std::size_t i = 0; i < kPadInputs; ++i) repeater_.release(repeat_id(p.id, PadInput(i)));
  }
}

std::vector<Key> Gamepads::typed_line(PadInput input) {
  const Direction d = direction(input);
  if (d == Direction::kUp || d == Direction::kDown) {
    std::vector<Key> keys;
    int digit = 0;
    if (typed_digit_ == 0) {
      digit = d == Direction::kUp ? 1 : 6;
    } else {
      keys.push_back(kBackspace);  // the pads' own digit goes, the new one takes its place
      // Steps round 1 to 6: up from 6 gives 6 % 6 + 1 = 1, down from 1 gives 5 % 6 + 1 = 6, and
      // down from 4 gives 8 % 6 + 1 = 3.
      digit = d == Direction::kUp ? typed_digit_ % 6 + 1 : (typed_digit_ + 4) % 6 + 1;
    }
    typed_digit_ = digit;
    keys.push_back(Key::character(static_cast<std::uint8_t>('0' + digit)));
    return keys;
  }
  switch (input) {
    case PadInput::kA:
    case PadInput::kStart: return {kEnter};
    // With the digit forgotten, the next up or down starts afresh and sends no Backspace of its
    // own.
    case PadInput::kB: typed_digit_ = 0; return {kBackspace};
    default: return {};
  }
}

std::vector<Key> Gamepads::keys_for(const Pad& pad, PadInput input, bool& repeats) {
  const Direction d = direction(input);
  switch (screen_) {
    case ScreenReads::kNothing:
    case ScreenReads::kKeySetup: return {};
    case ScreenReads::kAnyKey: {
      const char c = kAnyKeyChar[static_cast<std::size_t>(input)];
      if (c == 0) return {};
      return {Key::character(static_cast<std::uint8_t>(c))};
    }
    case ScreenReads::kColorPickerP1:
    case ScreenReads::kColorPickerP2: {
      const int picking = screen_ == ScreenReads::kColorPickerP1 ? 0 : 1;
      // Another player's pad may pick while the picking player has none, so one pad alone can
      // choose both colours.
      if (pad.player != picking && player_has_pad(picking)) return {};
      if (!pad.player && !is_button(input)) return {};  // a stick before any button: no one's
      repeats = true;
      if (d == Direction::kLeft) return {Key::extended(scan::kLeft)};
      if (d == Direction::kRight) return {Key::extended(scan::kRight)};
      if (input == PadInput::kA || input == PadInput::kStart) {
        repeats = false;
        return {kEnter};
      }
      repeats = false;
      return {};
    }
    case ScreenReads::kTypedLine: return typed_line(input);
    case ScreenReads::kFight: {
      if (!pad.player) return {};
      // Pads count players from 0 and for_player from 1. For player 1, kP1Punch (2) becomes 2 % 4
      // + 4 * (2 - 1) = 6, kP2Punch, whose key is '0'.
      const auto key = [&](FightAction a) { return game_key(for_player(a, *pad.player + 1)); };
      repeats = true;
      if (d == Direction::kLeft) return {key(FightAction::kP1Left)};
      if (d == Direction::kRight) return {key(FightAction::kP1Right)};
      if (input == PadInput::kA) return {key(FightAction::kP1Punch)};
      if (input == PadInput::kB) return {key(FightAction::kP1Kick)};
      repeats = false;
      return {};
    }
    case ScreenReads::kContinueOrQuit:
      if (input == PadInput::kA || input == PadInput::kStart) return {kEnter};
      if (input == PadInput::kBack) return {kEscape};
      return {};
  }
  return {};
}

}  // namespace kazum::platform
