// The computer opponent: an input, like a second keyboard. It sees what a player sees (the
// screen's notice of what it reads, and the screen's cells: the fighters' places and the health
// bars) and types keys at the times a person's hand would. The game cannot tell it from a person,
// so a recording of a run against it replays with no computer running.
// Plain C++: the ports drive it from within their waits, with their own clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "console/display.h"
#include "console/key_queue.h"
#include "console/port.h"
#include "console/screen_reads.h"

namespace kazum::platform {

inline constexpr int kComputerLevels = 3;  // 1 easy, 2 normal, 3 hard
// A person's hand presses at most this often.
inline constexpr Nanos kFastestPress{125'000'000};

// What the fight screen shows, read from its cells as a player reads them.
struct FightSight {
  int p1_col = 0;  // the fighters' columns (their three cells' first), 0 when not seen
  int p2_col = 0;
  int p1_bar = 0;  // yellow blocks in each health bar, 0..10
  int p2_bar = 0;
  bool p1_striking = false;  // an arm or a leg stretched out
  bool p2_striking = false;
};
// Nothing when the frame is not a fight screen with both fighters on it.
std::optional<FightSight> read_fight(const Frame& frame);
// The fight screen when only the fighter of `side` (1 or 2) shows, in `colour`: the other is
// drawn in black. Its column is 0 in the sight.
std::optional<FightSight> read_fight_alone(const Frame& frame, int side, int colour);
// The colour number a picker shows at (row, column): the colour its first digit is drawn in
// (0 for a cell left black): the first digit's cell. Display mode 13 only.
int read_picker_colour(const Frame& frame, int row, int column);
// Whether a colour of display mode 13's palette is one a player can tell on black.
bool colour_visible(int colour);

// Something that presses keys as a player would, told what the screen reads and shown each
// finished frame: the computer, or a test's scripted person.
class Hand {
 public:
  virtual ~Hand() = default;
  // The screen's notice, the finished frame, and a key taken by the game, as they happen.
  virtual void screen_reads(ScreenReads what, Nanos now) = 0;
  virtual void look(const Frame& frame, Nanos now) = 0;
  virtual void key_read(Nanos now) = 0;
  // When it next means to press, if it does (nothing while it waits for the other player).
  virtual std::optional<Nanos> next_press() const = 0;
  // The key it presses at `now`, once its planned time has come (nothing: it let it go by).
  virtual std::optional<Key> take_press(Nanos now) = 0;
};

class ComputerPlayer final : public Hand {
 public:
  // `side` 1 or 2: the player it plays (the desktop and the page make it 2; the harness also
  // plays it as 1). `level` 1..3.
  ComputerPlayer(int side, int level, std::uint64_t seed);

  int side() const { return side_; }
  int level() const { return level_; }

  void screen_reads(ScreenReads what, Nanos now) override;
  void look(const Frame& frame, Nanos now) override;
  void key_read(Nanos now) override;
  std::optional<Nanos> next_press() const override { return plan_; }
  std::optional<Key> take_press(Nanos now) override;

 private:
  std::uint64_t next_random();
  Nanos jitter(Nanos base, Nanos spread);
  void plan_at(Nanos at);
  std::optional<Key> fight_key();
  std::optional<Key> picker_key(Nanos now);

  int side_;
  int level_;
  std::uint64_t random_;
  ScreenReads reads_ = ScreenReads::kNothing;
  std::optional<Nanos> plan_;
  std::optional<Nanos> last_press_;
  std::optional<FightSight> sight_;     // the fight as last seen
  int last_striker_ = 0;                // who struck last in this fight: 1, 2, 0 for none yet
  std::optional<int> blind_step_from_;  // where it stepped from, feeling for an unseen fighter
  bool pressed_finish_ = false;
  // The picker as last seen, and the colour it steps to.
  int own_colour_ = -1;
  int other_colour_ = 0;
  std::optional<int> target_colour_;
};

// A port that wraps the one a run plays on and lets a hand (the computer) press keys from within
// its waits. `wait` serves the machine until `deadline` or until a key is in the queue,
// whichever comes first (the desktop's network wait, a test's clock). While the computer waits
// for the person, the waits are the inner port's own, unchanged.
class ComputerPort : public ConsolePort {
 public:
  using Wait = std::function<void(Nanos deadline, const KeyQueue& keys)>;
  ComputerPort(ConsolePort& inner, Hand& player, Wait wait);

  // The console it looks at and types into; before the run.
  void attach(Console& console);
  ScreenReads screen() const { return reads_; }

  TimeOfDay local_time() override { return inner_.local_time(); }
  Nanos monotonic_now() override { return inner_.monotonic_now(); }
  void sleep_until(Nanos deadline) override;
  void beep() override { inner_.beep(); }
  bool pace_block_copies() override { return inner_.pace_block_copies(); }
  void key_starved(KeyQueue& queue) override;
  void before_key_read(KeyRead read, KeyQueue& queue) override {
    inner_.before_key_read(read, queue);
  }
  void after_key_read(KeyRead read, const std::optional<Key>& key, const Console& console) override;
  void display_quiet() override { inner_.display_quiet(); }
  void screen_reads(ScreenReads what) override;

 private:
  void look();
  void press_due();

  ConsolePort& inner_;
  Hand& player_;
  Wait wait_;
  Console* console_ = nullptr;
  std::uint64_t seen_generation_ = 0;
  bool seen_any_ = false;
  Frame frame_;
  ScreenReads reads_ = ScreenReads::kNothing;
};

// "off", "1", "2", "3" -> 0..3; nothing for anything else. Inline: the settings' reader (and its
// fuzzer, which links nothing of the computer's) takes it too.
inline std::optional<int> parse_computer_level(std::string_view text) {
  if (text == "off") return 0;
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '0' + kComputerLevels) return text[0] - '0';
  return std::nullopt;
}

}  // namespace kazum::platform
