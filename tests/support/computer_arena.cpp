/*
 * Plays whole matches in game time and gathers figures on the second player. play_arena wraps a
 * headless port in a ComputerPort that puts its questions to one Hand, the Match. Match notes what
 * it sees, then passes each call on to player 1's hand and to the computer. Player 1's hand is a
 * scripted person, alone or paired with a second computer. A hand announces its next press through
 * next_press and gives it up in take_press once that time has come. The run ends by an exception
 * or when run_game returns, and the counts gathered until then stand.
 */
#include "support/computer_arena.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <utility>

#include "console/console.h"
#include "game/driver.h"
#include "platform/headless/headless_port.h"
#include "platform/input/computer_player.h"

namespace kazum::test {
namespace {

using namespace std::chrono_literals;
using platform::ComputerPlayer;
using platform::FightSight;
using platform::Hand;

constexpr Nanos kPersonSeesLate = 200ms;  // the scripted person's reaction
constexpr Nanos kTooLong = 10min;         // a match this long counts as stuck

// Thrown from Match::take_press to unwind out of run_game, and caught in play_arena.
struct TooLong {};

// Either of two hands, whichever means to press first.
class Pair final : public Hand {
 public:
  // Holds references only, so both hands must outlive the pair.
  Pair(Hand& a, Hand& b) : a_(a), b_(b) {}
  void screen_reads(ScreenReads what, Nanos now) override {
    a_.screen_reads(what, now);
    b_.screen_reads(what, now);
  }
  void look(const Frame& frame, Nanos now) override {
    a_.look(frame, now);
    b_.look(frame, now);
  }
  void key_read(Nanos now) override {
    a_.key_read(now);
    b_.key_read(now);
  }
  std::optional<Nanos> next_press() const override {
    const auto x = a_.next_press();
    const auto y = b_.next_press();
    // An empty time means that hand plans no press, so the other's answer stands, even if it is
    // empty too.
    if (!x) return y;
    if (!y) return x;
    return std::min(*x, *y);
  }
  std::optional<Key> take_press(Nanos now) override {
    const auto x = a_.next_press();
    const auto y = b_.next_press();
    // The earlier due press wins and a tie goes to a_. With a_ due at 100 ms, b_ at 150 ms and now
    // at 160 ms, a_ presses first and b_ waits for the next call.
    const bool a_first = x && *x <= now && (!y || *x <= *y);
    if (a_first) return a_.take_press(now);
    if (y && *y <= now) return b_.take_press(now);
    return std::nullopt;
  }

 private:
  Hand& a_;
  Hand& b_;
};

// Player 1's person: answers every screen that is theirs; in the fight and at their picker
// only when `fights` (otherwise a computer plays player 1 there).
class ScriptedPerson final : public Hand {
 public:
  ScriptedPerson(bool fights, bool black, const int& matches_left, std::uint64_t seed)
      : fights_(fights), black_(black), matches_left_(matches_left), random_(seed) {}

  void screen_reads(ScreenReads what, Nanos now) override {
    reads_ = what;
    // A press planned for the previous screen must not land on the new one, nor may an old fight's
    // sights steer a new fight.
    plan_.reset();
    seen_.clear();
    switch (what) {
      case ScreenReads::kAnyKey: plan_ = now + human(700ms); break;
      case ScreenReads::kColorPickerP1:
        if (fights_) plan_ = now + human(400ms);
        break;
      case ScreenReads::kTypedLine:
        // Cycles through the answers 1 to 6: the first line typed is "1" and Enter, the sixth "6",
        // the seventh "1" again.
        typed_ = std::to_string(1 + arena_++ % 6) + "\r";
        plan_ = now + human(500ms);
        break;
      case ScreenReads::kFight:
        if (fights_) plan_ = now + human(300ms);
        break;
      case ScreenReads::kContinueOrQuit: plan_ = now + human(600ms); break;
      default: break;
    }
  }
  void look(const Frame& frame, Nanos now) override {
    if (reads_ == ScreenReads::kColorPickerP1) colour_ = platform::read_picker_colour(frame, 7, 9);
    if (reads_ != ScreenReads::kFight) return;
    if (const auto s = platform::read_fight(frame)) seen_.emplace_back(now, *s);
    while (seen_.size() > 2 && seen_[1].first <= now - kPersonSeesLate) seen_.pop_front();
  }
  void key_read(Nanos now) override {
    // The title, "FINISH HIM/HER!" and the effects, the winner and the story: each key read
    // brings the next, which the person answers in turn.
    if (reads_ == ScreenReads::kAnyKey) plan_ = now + human(700ms);
    if (reads_ == ScreenReads::kContinueOrQuit) plan_ = now + human(600ms);
  }
  std::optional<Nanos> next_press() const override { return plan_; }
  std::optional<Key> take_press(Nanos now) override {
    if (!plan_ || now < *plan_) return std::nullopt;
    // Cleared before the switch, so a branch that wants another press must plan it again;
    // otherwise the person waits for the next notice or key_read.
    plan_.reset();
    switch (reads_) {
      case ScreenReads::kAnyKey: return Key::character('\r');
      case ScreenReads::kColorPickerP1:
        // Judges the colour from the latest look, and steps right until one is visible.
        if (black_ || platform::colour_visible(colour_)) return Key::character('\r');
        plan_ = now + human(170ms);
        return Key::extended(scan::kRight);
      case ScreenReads::kTypedLine: {
        if (typed_.empty()) return std::nullopt;
        const Key k = Key::character(static_cast<std::uint8_t>(typed_.front()));
        typed_.erase(0, 1);
        if (!typed_.empty()) plan_ = now + human(200ms);
        return k;
      }
      case ScreenReads::kFight: {
        plan_ = now + platform::kFastestPress;
        if (seen_.empty()) return Key::character('x');
        // What it saw about 200 ms ago: the newest sight at least that old.
        const FightSight* s = &seen_.front().second;
        // Starting from the front means that early in a fight, when no sight is 200 ms old yet,
        // the oldest one serves.
        for (const auto& [at, sight] : seen_) {
          if (at <= now - kPersonSeesLate) s = &sight;
        }
        // Walks in while the gap is over 3 columns, else punches: columns 10 and 14 give 'x', 10
        // and 13 give 'c'.
        return Key::character(s->p2_col - s->p1_col > 3 ? 'x' : 'c');
      }
      case ScreenReads::kContinueOrQuit:
        // Match lowers the shared count before this screen's notice reaches the person, so after
        // the last match it is 0 and Escape quits.
        return matches_left_ > 0 ? Key::character('\r') : Key::character(27);
      default: return std::nullopt;
    }
  }

 private:
  Nanos human(Nanos base) {
    // Adds up to a quarter of the base: 400 ms becomes 400 to 500 ms.
    std::uniform_int_distribution<long long> d(0, base.count() / 4);
    return base + Nanos(d(random_));
  }

  bool fights_;
  bool black_;
  const int& matches_left_;
  std::mt19937_64 random_;
  ScreenReads reads_ = ScreenReads::kNothing;
  std::optional<Nanos> plan_;
  std::deque<std::pair<Nanos, FightSight>> seen_;
  int colour_ = 0;
  std::string typed_;
  int arena_ = 0;
};

// Both players, and the referee's notes on what it sees.
class Match final : public Hand {
 public:
  Match(Hand& p1, ComputerPlayer& p2, int& matches_left, ArenaResult& out)
      : p1_(p1), p2_(p2), matches_left_(matches_left), out_(out) {}

  void screen_reads(ScreenReads what, Nanos now) override {
    // Only entering the picker from another screen starts a match; a repeated notice for it leaves
    // the start time alone.
    if (what == ScreenReads::kColorPickerP1 && reads_ != ScreenReads::kColorPickerP1) {
      match_start_ = now;
      striker_ = 0;
    }
    if (reads_ == ScreenReads::kColorPickerP2 && what == ScreenReads::kTypedLine) {
      const bool visible = platform::colour_visible(p2_colour_);
      const int d = std::abs(p2_colour_ - p1_colour_);
      // The distance wraps round: colours 3 and 245 differ by 242, and 247 - 242 is 5, which
      // counts as too alike.
      if (!visible || std::min(d, 247 - d) <= 5) ++out_.p2_colour_bad;
    }
    if (what == ScreenReads::kContinueOrQuit && reads_ == ScreenReads::kAnyKey) {
      ++out_.matches;
      --matches_left_;
      (striker_ == 1 ? out_.p1_wins : out_.p2_wins)++;
      out_.longest_match = std::max(out_.longest_match, now - match_start_);
    }
    // This and the tests above compare the new screen with the previous one, so reads_ may change
    // only after them.
    if (reads_ == ScreenReads::kFight && what != ScreenReads::kFight)
      out_.fight_time += now - fight_start_;
    if (what == ScreenReads::kFight && reads_ != ScreenReads::kFight) fight_start_ = now;
    reads_ = what;
    p1_.screen_reads(what, now);
    // Times the computer's calls alone, in real time, separate from the game time in now.
    const Clock t = start();
    p2_.screen_reads(what, now);
    stop(t);
  }
  void look(const Frame& frame, Nanos now) override {
    if (reads_ == ScreenReads::kColorPickerP2) {
      p1_colour_ = platform::read_picker_colour(frame, 7, 9);
      p2_colour_ = platform::read_picker_colour(frame, 7, 26);
    }
    if (reads_ == ScreenReads::kFight) {
      if (const auto s = platform::read_fight(frame)) {
        // The last strike seen before the match ends names its winner. If one frame shows both
        // striking, player 2 is noted.
        if (s->p1_striking) striker_ = 1;
        if (s->p2_striking) striker_ = 2;
      }
    }
    p1_.look(frame, now);
    const Clock t = start();
    p2_.look(frame, now);
    stop(t);
  }
  void key_read(Nanos now) override {
    p1_.key_read(now);
    const Clock t = start();
    p2_.key_read(now);
    stop(t);
  }
  std::optional<Nanos> next_press() const override {
    const auto x = p1_.next_press();
    const auto y = p2_.next_press();
    if (!x) return y;
    if (!y) return x;
    return std::min(*x, *y);
  }
  std::optional<Key> take_press(Nanos now) override {
    // Measured in game time from player 1's picker, and checked before either hand may press.
    if (now - match_start_ > kTooLong) throw TooLong{};
    const auto x = p1_.next_press();
    const auto y = p2_.next_press();
    if (x && *x <= now && (!y || *x <= *y)) return p1_.take_press(now);
    if (!(y && *y <= now)) return std::nullopt;
    const Clock t = start();
    const std::optional<Key> k = p2_.take_press(now);
    stop(t);
    if (k) {
      // The first press has nothing to compare with. A gap of exactly kFastestPress is allowed.
      if (last_p2_ && now - *last_p2_ < platform::kFastestPress) ++out_.p2_presses_too_fast;
      last_p2_ = now;
      // The kind is checked first because an extended key's scan code can equal a letter's code.
      if (k->kind == Key::Kind::kChar && reads_ == ScreenReads::kFight) {
        const int c = k->code;
        if (c == 'z' || c == 'Z' || c == 'x' || c == 'X' || c == 'c' || c == 'C' || c == ' ')
          ++out_.p2_pressed_p1_keys;
      }
    }
    return k;
  }

 private:
  using Clock = std::chrono::steady_clock::time_point;
  static Clock start() { return std::chrono::steady_clock::now(); }
  void stop(Clock t) { out_.p2_thinking += std::chrono::steady_clock::now() - t; }

  Hand& p1_;
  ComputerPlayer& p2_;
  int& matches_left_;
  ArenaResult& out_;
  ScreenReads reads_ = ScreenReads::kNothing;
  Nanos match_start_{0};
  Nanos fight_start_{0};
  int striker_ = 0;
  int p1_colour_ = 0;
  int p2_colour_ = 0;
  std::optional<Nanos> last_p2_;
};

}  // namespace

ArenaResult play_arena(const ArenaConfig& config) {
  ArenaResult out;
  int matches_left = config.matches;
  HeadlessPort headless;
  // The remainder keeps the time below the 86,400 seconds of a day; seed 1 gives 1.37.
  headless.set_seconds_since_midnight(static_cast<double>(config.seed % 86'000) + 0.37);
  ScriptedPerson person(config.p1_computer == 0, config.p1_black, matches_left,
                        config.seed * 7 + 1);
  // Declared at function level because p1 points into them for the whole run.
  std::optional<ComputerPlayer> p1_computer;
  std::optional<Pair> p1_pair;
  Hand* p1 = &person;
  if (config.p1_computer != 0) {
    p1_computer.emplace(1, config.p1_computer, config.seed * 31 + 5);
    // The person stays in the pair to answer the screens outside the fight and player 1's picker.
    p1_pair.emplace(person, *p1_computer);
    p1 = &*p1_pair;
  }
  // Each hand derives its own seed: a config seed of 1 gives 8 for the person, 36 for player 1's
  // computer and 148 here.
  ComputerPlayer p2(2, config.computer_level, config.seed * 131 + 17);
  Match match(*p1, p2, matches_left, out);
  // A wait takes no real time: the clock jumps to the deadline, and a deadline already past leaves
  // it where it is.
  platform::ComputerPort port(headless, match, [&](Nanos deadline, const KeyQueue&) {
    if (deadline > headless.monotonic_now()) headless.advance(deadline - headless.monotonic_now());
  });
  Console console(port);
  // The console needs the port to be built, so the port can learn of the console only afterwards,
  // before the game runs.
  port.attach(console);
  try {
    run_game(console);
  } catch (const ProgramExit&) {
  } catch (const ScriptExhausted&) {
    out.stuck = true;
    out.stuck_on = std::string(screen_reads_name(port.screen()));
  } catch (const TooLong&) {
    out.stuck = true;
    out.stuck_on = std::string(screen_reads_name(port.screen())) + " (a match over 10 minutes)";
  }
  return out;
}

}  // namespace kazum::test
