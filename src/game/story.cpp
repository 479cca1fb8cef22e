// The winner's announcement and the story of the winning fighter (display mode 12).
#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/rounding.h"
#include "game/keys.h"
#include "game/steps.h"

namespace kazum {
namespace {

struct WinnerLine {
  float winner;
  std::string_view text;
};
constexpr std::array<WinnerLine, 2> kWinnerLines{{
    {1, "Player 1 Wins!"},
    {2, "Player 2 Wins!"},
}};

// The hero by the winner's colour: the last row whose lowest colour the colour reaches.
struct HeroByColor {
  float lowest_color;
  float hero;
};
constexpr std::array<HeroByColor, 3> kHeroByColor{{
    {0, 0},
    {1, 50},
    {101, 246},
}};

// The object by roll, chosen the same way. The roll is 0 to 9, so the last object is never
// told; it stays so the table is whole.
struct ObjectByRoll {
  std::int16_t lowest_roll;
  std::string_view object;
};
constexpr std::array<ObjectByRoll, 5> kObjectByRoll{{
    {0, "train."},
    {1, "salami."},
    {5, "turkey."},
    {6, "piece of doodoo."},
    {10, "pile of dookie."},
}};

// A hero's story: its lines, then the death line, print_text(before) print_integer(age) and
// after, then the object, either after `after` on the same row or on a line of its own.
struct HeroStory {
  float hero;
  std::array<std::string_view, 5> lines;  // empty entries are not printed
  std::string_view before_age;
  std::string_view after_age;
  bool object_on_own_line;
};
constexpr std::array<HeroStory, 3> kHeroStories{{
    {0,
     {"  Shadow Boxer known for being completely", "invisible! Wow! After winning KAZUM! 2.0",
      "he left for Boochland and raised his own", "farm which he wanted for so long...", ""},
     "At age ",
     " Boxer died when hit by a",
     true},
    {50,
     {"  Pezz Rio was known for his text color", "fighting. He is brave enough to be in an old",
      "color from 1-50!.", "Rio moved to Switzerland where he started a family.", ""},
     "He died at ",
     " when he was hit by a ",
     false},
    {246,
     {"  Ug Lee, which was his real name was a tough",
      "yet wimpy fighter. Interested in pretty colors", "he always where's color 246.",
      "  Lee moved to New York where he owned a deli",
      "and sold the most oiliest pizza in the big apple."},
     "He died at age ",
     " when hit by a ",
     false},
}};

float hero_for_color(float color) {
  float hero = kHeroByColor.front().hero;
  for (const HeroByColor& h : kHeroByColor) {
    if (color >= h.lowest_color) hero = h.hero;
  }
  return hero;
}

std::string_view object_for_roll(std::int16_t roll) {
  std::string_view object = kObjectByRoll.front().object;
  for (const ObjectByRoll& o : kObjectByRoll) {
    if (roll >= o.lowest_roll) object = o.object;
  }
  return object;
}

const HeroStory* story_of(float hero) {
  for (const HeroStory& h : kHeroStories) {
    if (h.hero == hero) return &h;
  }
  return nullptr;
}

// The integer part of random_unit() * n, stored into a 16-bit integer.
std::int16_t random_int16(Console& con, int n) {
  return static_cast<std::int16_t>(floor_int(static_cast<double>(con.random_unit()) * n));
}

}  // namespace

Step run_winner_screen(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kContinueOrQuit);
  con.clear_screen();
  con.set_color(colour::kRed);
  for (const WinnerLine& w : kWinnerLines) {
    if (w.winner == s.winner) con.print_line(w.text);
  }
  con.print_line("Press escape to end and");
  con.print_line("any other key to view story!");
  s.last_key = wait_polled_key(g, s.polled_key);
  return s.last_key == kEscape ? Step::end : Step::story_screen;
}

Step run_story_screen(Game& g) {
  Console& con = g.console;
  GameState& s = g.state;
  con.set_screen_reads(ScreenReads::kContinueOrQuit);
  con.clear_screen();
  con.set_screen_mode(12);
  const float color = s.winner == 1 ? s.p1_color : s.winner == 2 ? s.p2_color : 0;
  s.story_hero = hero_for_color(color);
  con.reseed_random(static_cast<double>(con.timer_seconds()));
  con.set_color(colour::kLightBlue);
  con.print_line("Story:");
  const std::int16_t story_roll = random_int16(con, 10);
  const std::string_view story_object = object_for_roll(story_roll);
  con.reseed_random(static_cast<double>(con.timer_seconds()));
  const std::int16_t story_age = random_int16(con, 50);
  con.set_color(colour::kGreen);
  if (const HeroStory* story = story_of(s.story_hero)) {
    for (std::string_view line : story->lines) {
      if (!line.empty()) con.print_line(line);
    }
    con.print_text(story->before_age);
    con.print_integer(story_age);
    if (story->object_on_own_line) {
      con.print_line(story->after_age);
    } else {
      con.print_text(story->after_age);
    }
    con.print_line(story_object);
  }
  con.print_line("Press escape to end.");
  wait_polled_key(g, s.p1_head);
  s.body_line = s.p1_head;
  return s.body_line == kEscape ? Step::end : Step::new_match;
}

}  // namespace kazum
