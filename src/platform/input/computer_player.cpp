#include "platform/input/computer_player.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/glyphs.h"
#include "platform/input/fight_keys.h"

namespace kazum::platform {
namespace {

using namespace std::chrono_literals;

// Code page 437 codes the computer looks for on the fight screen.
constexpr std::uint8_t kCross = 197;  // ┼, the middle of a fighter's body line
constexpr std::uint8_t kDash = 196;   // ─, an arm or a leg stretched out
constexpr std::uint8_t kBlock = 219;  // █, a health bar's block
constexpr int kBodyRow = 13;          // the fighters' rows are fixed: heads 12, bodies 13, legs 14
constexpr int kLegsRow = 14;
constexpr int kBarRow = 2;
constexpr int kP1BarFirst = 2;   // columns 2..11
constexpr int kP2BarFirst = 19;  // columns 19..28
constexpr int kLeftmost = 2;     // where player 1 can walk to
constexpr int kRightmost = 30;   // where player 2 can walk to
constexpr int kTouching = 3;     // columns apart when the figures touch: the only reach
// The pickers' numbers: row 7, the first digit (after the sign's blank) in column 9 for player
// 1, 26 for player 2.
constexpr int kPickerRow = 7;
constexpr int kPickerColumn[2] = {9, 26};
constexpr int kRing = 247;  // colours 0..246
// Steps from the other player's colour within which a colour is too like it.
constexpr int kTooNear = 10;

// How a level plays: how soon it answers what it sees, how fast its own hand goes, how often it
// steps back when touching, and how often it lets a chance go by.
struct LevelTraits {
  Nanos reaction;
  Nanos reaction_spread;
  Nanos pace;
  Nanos pace_spread;
  int step_back_percent;
  int hesitate_percent;
};
constexpr std::array<LevelTraits, kComputerLevels> kLevels{{
    {450ms, 120ms, 550ms, 200ms, 10, 30},
    {280ms, 70ms, 140ms, 20ms, 10, 5},
    {150ms, 40ms, 125ms, 20ms, 10, 0},
}};

constexpr Nanos kPickerStep = 167ms;  // about six steps a second
constexpr Nanos kPickerSpread = 40ms;
constexpr Nanos kPickerFirst = 500ms;  // reading the picker before the first step
constexpr Nanos kFinishPause = 1s;     // before it ends "FINISH HIM/HER!" when it won
constexpr Nanos kFinishSpread = 200ms;

struct CellInk {
  std::array<std::uint8_t, 8> rows{};
  int ink = 0;  // 0: a black cell; -1: two colours, not a text cell
};

CellInk cell_ink(const Frame& f, int row, int column) {
  CellInk out;
  if (f.mode != DisplayMode::kMode13 || row < 1 || row > 25 || column < 1 || column > 40) {
    return out;
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t p =
          f.pixels[static_cast<std::size_t>((8 * (row - 1) + y) * f.width + 8 * (column - 1) + x)];
      if (p == 0) continue;
      if (out.ink != 0 && p != out.ink) {
        out.ink = -1;
        return out;
      }
      out.ink = p;
      out.rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80u >> x);
    }
  }
  return out;
}

// The colour `code` is drawn in at the cell, or 0 when the cell shows something else.
int shows(const Frame& f, int row, int column, std::uint8_t code) {
  const CellInk c = cell_ink(f, row, column);
  if (c.ink <= 0) return 0;
  for (int y = 0; y < 8; ++y) {
    if (c.rows[static_cast<std::size_t>(y)] != glyph_row(8, code, y)) return 0;
  }
  return c.ink;
}

int yellow_blocks(const Frame& f, int first) {
  int n = 0;
  for (int c = first; c < first + 10; ++c) n += shows(f, kBarRow, c, kBlock) == colour::kYellow;
  return n;
}

int ring_distance(int a, int b) {
  const int d = std::abs(a - b) % kRing;
  return std::min(d, kRing - d);
}

}  // namespace

std::optional<FightSight> read_fight(const Frame& frame) {
  if (frame.mode != DisplayMode::kMode13) return std::nullopt;
  std::vector<int> bodies;
  for (int c = 2; c <= 39; ++c) {
    if (shows(frame, kBodyRow, c, kCross) != 0) bodies.push_back(c - 1);
  }
  if (bodies.size() != 2) return std::nullopt;
  FightSight s;
  s.p1_col = bodies[0];
  s.p2_col = bodies[1];
  s.p1_bar = yellow_blocks(frame, kP1BarFirst);
  s.p2_bar = yellow_blocks(frame, kP2BarFirst);
  s.p1_striking = shows(frame, kBodyRow, s.p1_col + 2, kDash) != 0 ||
                  shows(frame, kLegsRow, s.p1_col + 2, kDash) != 0;
  s.p2_striking =
      shows(frame, kBodyRow, s.p2_col, kDash) != 0 || shows(frame, kLegsRow, s.p2_col, kDash) != 0;
  return s;
}

std::optional<FightSight> read_fight_alone(const Frame& frame, int side, int colour) {
  if (frame.mode != DisplayMode::kMode13 || colour <= 0) return std::nullopt;
  std::optional<int> found;
  for (int c = 2; c <= 39; ++c) {
    const int ink = shows(frame, kBodyRow, c, kCross);
    if (ink == 0) continue;
    if (found || ink != colour) return std::nullopt;
    found = c - 1;
  }
  if (!found) return std::nullopt;
  FightSight s;
  (side == 1 ? s.p1_col : s.p2_col) = *found;
  s.p1_bar = yellow_blocks(frame, kP1BarFirst);
  s.p2_bar = yellow_blocks(frame, kP2BarFirst);
  return s;
}

int read_picker_colour(const Frame& frame, int row, int column) {
  return std::max(0, cell_ink(frame, row, column).ink);
}

bool colour_visible(int colour) {
  if (colour <= 0 || colour > 255) return false;
  const Rgb6 c = default_palette(DisplayMode::kMode13)[static_cast<std::size_t>(colour)];
  // Perceived brightness on a 0..63 scale, and a channel at least near half: the blues, the
  // dark greys and the whole dim third of the palette (176..247, no channel above 16) fall out.
  const int luma = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
  return luma >= 16 && std::max({c.r, c.g, c.b}) >= 28;
}

// ---------------------------------------------------------------- ComputerPlayer

ComputerPlayer::ComputerPlayer(int side, int level, std::uint64_t seed)
    : side_(side == 1 ? 1 : 2), level_(std::clamp(level, 1, kComputerLevels)), random_(seed) {}

std::uint64_t ComputerPlayer::next_random() {
  // splitmix64: small, and plenty for a hand's spread.
  std::uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Nanos ComputerPlayer::jitter(Nanos base, Nanos spread) {
  const auto span = static_cast<std::uint64_t>(2 * spread.count() + 1);
  return base - spread + Nanos(static_cast<long long>(next_random() % span));
}

void ComputerPlayer::plan_at(Nanos at) {
  if (last_press_) at = std::max(at, *last_press_ + kFastestPress);
  plan_ = at;
}

void ComputerPlayer::screen_reads(ScreenReads what, Nanos now) {
  const ScreenReads was = reads_;
  reads_ = what;
  plan_.reset();
  const ScreenReads own_picker =
      side_ == 1 ? ScreenReads::kColorPickerP1 : ScreenReads::kColorPickerP2;
  if (what == own_picker) {
    target_colour_.reset();
    own_colour_ = -1;
    plan_at(now + kPickerFirst + jitter(0ns, kPickerSpread));
  } else if (what == ScreenReads::kFight) {
    sight_.reset();
    blind_step_from_.reset();
    last_striker_ = 0;
    pressed_finish_ = false;
    plan_at(now + jitter(kLevels[static_cast<std::size_t>(level_ - 1)].reaction,
                         kLevels[static_cast<std::size_t>(level_ - 1)].reaction_spread));
  } else if (what == ScreenReads::kAnyKey && was == ScreenReads::kFight && last_striker_ == side_ &&
             !pressed_finish_) {
    // "FINISH HIM/HER!" after its own winning blow: it ends it as a winner would, after a look.
    plan_at(now + jitter(kFinishPause, kFinishSpread));
  }
  // Everything else (the title, the effects, the other's picker, the arena line, the winner and
  // story screens) is the person's to answer.
}

void ComputerPlayer::key_read(Nanos /*now*/) {
  // On a screen that any key ends, the person's key ended it first: its own press would land
  // on the next screen.
  if (reads_ == ScreenReads::kAnyKey) plan_.reset();
}

void ComputerPlayer::look(const Frame& frame, Nanos now) {
  const std::size_t own = static_cast<std::size_t>(side_ - 1);
  if (reads_ == (side_ == 1 ? ScreenReads::kColorPickerP1 : ScreenReads::kColorPickerP2)) {
    own_colour_ = read_picker_colour(frame, kPickerRow, kPickerColumn[own]);
    other_colour_ = read_picker_colour(frame, kPickerRow, kPickerColumn[1 - own]);
    return;
  }
  if (reads_ != ScreenReads::kFight) return;
  std::optional<FightSight> seen = read_fight(frame);
  if (!seen) seen = read_fight_alone(frame, side_, own_colour_);
  if (!seen) return;
  if (seen->p1_striking) last_striker_ = 1;
  if (seen->p2_striking) last_striker_ = 2;
  const LevelTraits& t = kLevels[static_cast<std::size_t>(level_ - 1)];
  if (sight_) {
    // The other moved or struck: answered after a reaction time, unless it presses sooner anyway.
    const bool other_moved = side_ == 2 ? (seen->p1_col != sight_->p1_col || seen->p1_striking)
                                        : (seen->p2_col != sight_->p2_col || seen->p2_striking);
    if (other_moved) {
      const Nanos answer = now + jitter(t.reaction, t.reaction_spread);
      if (!plan_ || answer < *plan_) plan_at(answer);
    }
  }
  sight_ = seen;
  if (!plan_) plan_at(now + jitter(t.pace, t.pace_spread));
}

std::optional<Key> ComputerPlayer::take_press(Nanos now) {
  if (!plan_ || now < *plan_) return std::nullopt;
  plan_.reset();
  std::optional<Key> key;
  if (reads_ == ScreenReads::kFight) {
    key = fight_key();
    const LevelTraits& t = kLevels[static_cast<std::size_t>(level_ - 1)];
    plan_ = now + std::max(kFastestPress, jitter(t.pace, t.pace_spread));
  } else if (reads_ == ScreenReads::kAnyKey) {
    key = game_key(for_player(FightAction::kP1Punch, side_));  // the key its hand is on
    pressed_finish_ = true;
  } else {
    key = picker_key(now);
  }
  if (key) last_press_ = now;
  return key;
}

std::optional<Key> ComputerPlayer::fight_key() {
  if (!sight_) return std::nullopt;
  const LevelTraits& t = kLevels[static_cast<std::size_t>(level_ - 1)];
  const auto percent = [this] { return static_cast<int>(next_random() % 100); };
  if (percent() < t.hesitate_percent) return std::nullopt;
  const bool p2 = side_ == 2;
  const auto key = [this](FightAction a) { return game_key(for_player(a, side_)); };
  const Key toward = key(p2 ? FightAction::kP1Left : FightAction::kP1Right);
  const Key away = key(p2 ? FightAction::kP1Right : FightAction::kP1Left);
  const Key punch = key(FightAction::kP1Punch);
  const Key kick = key(FightAction::kP1Kick);
  if (sight_->p1_col == 0 || sight_->p2_col == 0) {
    // The other fighter is drawn in black: felt for by walking until a step is refused.
    const int own_col = p2 ? sight_->p2_col : sight_->p1_col;
    if (blind_step_from_ == own_col) {
      blind_step_from_.reset();
      return percent() < 50 ? punch : kick;
    }
    blind_step_from_ = own_col;
    return toward;
  }
  const int apart = sight_->p2_col - sight_->p1_col;
  if (apart > kTouching) return toward;
  const bool room_behind = p2 ? sight_->p2_col < kRightmost : sight_->p1_col > kLeftmost;
  if (room_behind && percent() < t.step_back_percent) return away;
  return percent() < 50 ? punch : kick;
}

std::optional<Key> ComputerPlayer::picker_key(Nanos now) {
  if (own_colour_ < 0) {  // not seen yet
    plan_ = now + kPickerSpread;
    return std::nullopt;
  }
  if (!target_colour_) {
    // The nearest colours that can be told on black and from the other's, one of them at
    // random, as a person would settle on one of the first that look right.
    std::vector<std::pair<int, int>> fits;  // steps away, colour
    for (int c = 0; c < kRing; ++c) {
      if (!colour_visible(c)) continue;
      if (other_colour_ > 0 && ring_distance(c, other_colour_) <= kTooNear) continue;
      fits.emplace_back(ring_distance(c, own_colour_), c);
    }
    std::sort(fits.begin(), fits.end());
    if (fits.empty()) {
      target_colour_ = own_colour_;
    } else if (fits.front().first == 0) {
      target_colour_ = own_colour_;  // the colour shown will do
    } else {
      std::size_t n = 1;
      while (n < fits.size() && n < 4 && fits[n].first <= fits.front().first + 8) ++n;
      target_colour_ = fits[static_cast<std::size_t>(next_random() % n)].second;
    }
  }
  if (own_colour_ == *target_colour_) return Key::character('\r');
  plan_ = now + jitter(kPickerStep, kPickerSpread);
  const int up = ((*target_colour_ - own_colour_) % kRing + kRing) % kRing;
  return up <= kRing / 2 ? Key::extended(scan::kRight) : Key::extended(scan::kLeft);
}

// ---------------------------------------------------------------- ComputerPort

ComputerPort::ComputerPort(ConsolePort& inner, Hand& player, Wait wait)
    : inner_(inner), player_(player), wait_(std::move(wait)) {}

void ComputerPort::attach(Console& console) { console_ = &console; }

void ComputerPort::look() {
  if (console_ == nullptr) return;
  if (seen_any_ && console_->generation() == seen_generation_) return;
  seen_any_ = true;
  seen_generation_ = console_->copy_frame(frame_);
  player_.look(frame_, inner_.monotonic_now());
}

void ComputerPort::press_due() {
  if (console_ == nullptr) return;
  if (const std::optional<Key> k = player_.take_press(inner_.monotonic_now())) {
    console_->keys().push(*k);
  }
}

void ComputerPort::screen_reads(ScreenReads what) {
  reads_ = what;
  player_.screen_reads(what, inner_.monotonic_now());
  inner_.screen_reads(what);
}

void ComputerPort::after_key_read(KeyRead read, const std::optional<Key>& key,
                                  const Console& console) {
  if (key) player_.key_read(inner_.monotonic_now());
  inner_.after_key_read(read, key, console);
}

void ComputerPort::sleep_until(Nanos deadline) {
  look();
  for (;;) {
    press_due();
    const std::optional<Nanos> due = player_.next_press();
    if (!due || *due >= deadline) break;
    inner_.sleep_until(*due);
  }
  inner_.sleep_until(deadline);
}

void ComputerPort::key_starved(KeyQueue& queue) {
  for (;;) {
    look();
    press_due();
    if (!queue.empty()) return;
    const std::optional<Nanos> due = player_.next_press();
    if (!due) {
      // Waiting for the person: the machine's own wait, which costs what it always did.
      inner_.key_starved(queue);
      return;
    }
    wait_(*due, queue);
    if (!queue.empty()) return;
  }
}

}  // namespace kazum::platform
