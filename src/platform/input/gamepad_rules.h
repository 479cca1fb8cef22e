// What gamepads do, shared by every port: which player a pad plays, and the keys each press of
// a button (or push of the left stick) gives on the screen in front of the players (the screen's
// notice, screen_reads.h). Plain C++: a port describes its pads' buttons with the names below
// (SDL's game controller buttons and the browser's standard mapping both have them) and pushes
// the keys it is given; held inputs repeat through the port's KeyRepeater, as held keys do.
//
//   fight           D-pad or stick left/right walk the pad's player, A punches, B kicks
//   colour picker   D-pad or stick left/right step the colour, A or Start is Enter: the picking
//                   player's pad, or any pad while that player has none
//   typed line      D-pad up on a line the pads have not typed on types 1; up and down then step
//                   the number from 1 to 6 and round, replacing it; A or Start is Enter, B is
//                   Backspace
//   any key         any button: a key whose character the finishing flash can show
//   continue/quit   A or Start continues, Back quits (Escape)
//
// A pad takes the first free player at its first button press; unplugged, it frees its player
// and lets go of what it held.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/key_queue.h"
#include "console/screen_reads.h"
#include "platform/input/key_repeat.h"

namespace kazum::platform {

// SDL_GameControllerButton's order for the buttons, then the left stick's four directions.
enum class PadInput : std::uint8_t {
  kA,  // the bottom face button
  kB,  // the right one
  kX,
  kY,
  kBack,
  kGuide,
  kStart,
  kLeftStickClick,
  kRightStickClick,
  kLeftShoulder,
  kRightShoulder,
  kUp,  // the D-pad
  kDown,
  kLeft,
  kRight,
  kStickLeft,  // the left stick pushed past half way
  kStickRight,
  kStickUp,
  kStickDown,
};
inline constexpr std::size_t kPadInputs = 19;

// The left stick's two axes, as -32768..32767 (up and left negative).
enum class PadAxis : std::uint8_t { kLeftX, kLeftY };

// A stick counts as pushed from this far (of 32767) and as let go below the second figure, so a
// stick resting near the line does not flicker.
inline constexpr int kStickPush = 16384;
inline constexpr int kStickLetGo = 8192;

class Gamepads {
 public:
  // Repeats of held inputs go into `repeater` (the port's, shared with the keyboard's keys).
  explicit Gamepads(KeyRepeater& repeater) : repeater_(repeater) {}

  // `pad` is the port's own number for a pad, unique while it is plugged in.
  void connect(std::uint32_t pad);
  void disconnect(std::uint32_t pad);

  // The keys a press gives now, in order; a held press repeats the first through the repeater.
  std::vector<Key> press(std::uint32_t pad, PadInput input, Nanos now);
  void release(std::uint32_t pad, PadInput input);
  // A stick's new position: a push past kStickPush presses its direction, a return below
  // kStickLetGo releases it.
  std::vector<Key> axis(std::uint32_t pad, PadAxis axis, int value, Nanos now);

  // The screen changed: held inputs stop repeating (a walk held into "FINISH HIM/HER!" does not
  // skip it), and the typed line starts afresh.
  void screen_reads(ScreenReads what);
  ScreenReads screen() const { return screen_; }
  // A key typed on the keyboard: the number the pads typed is no longer the line's end.
  void keyboard_typed() { typed_digit_ = 0; }

  // 0 for player 1, 1 for player 2; nothing before its first button press (or with both taken).
  std::optional<int> player_of(std::uint32_t pad) const;
  std::size_t count() const { return pads_.size(); }

  // The repeater's name for a pad's input: never a keyboard key's.
  static std::uint32_t repeat_id(std::uint32_t pad, PadInput input) {
    return 0x8000'0000u | (pad << 5) | static_cast<std::uint32_t>(input);
  }

 private:
  struct Pad {
    std::uint32_t id;
    std::optional<int> player;
    std::array<bool, kPadInputs> held{};
  };
  Pad* find(std::uint32_t pad);
  const Pad* find(std::uint32_t pad) const;
  bool player_has_pad(int player) const;
  std::vector<Key> keys_for(const Pad& pad, PadInput input, bool& repeats);
  std::vector<Key> typed_line(PadInput input);

  KeyRepeater& repeater_;
  std::vector<Pad> pads_;
  ScreenReads screen_ = ScreenReads::kNothing;
  int typed_digit_ = 0;  // the digit the pads typed last at the line's end, 0 for none
};

}  // namespace kazum::platform
