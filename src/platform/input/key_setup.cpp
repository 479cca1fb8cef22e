/*
 * Runs the screen that asks for a key for each fight action in turn and returns the resulting set.
 * Each answer is checked against the keys as they stand at that moment, then stored in the set and
 * in the screen's labels together, since draw shows only the labels. Escape ends the questions
 * early, and the last drawing shows the final state either way.
 */
#include "platform/input/key_setup.h"

#include <chrono>
#include <string>

#include "platform/input/fight_keys.h"
#include "platform/input/key_map.h"

namespace kazum::platform {
namespace {

constexpr int kFirstActionRow = 7;
constexpr int kKeyColumn = 23;
// Columns 23 to 40 inclusive: 18 characters. Longer labels are cut to this so they stay on their
// row.
constexpr std::size_t kKeyLabelWidth = 40 - kKeyColumn + 1;

struct Screen {
  Console& con;
  std::array<std::string, kFightActions> labels;
  std::array<bool, kFightActions> taken_now{};  // set during this run of the screen

  void print_at(int row, int column, int color, const std::string& text) {
    con.locate(row, column);
    con.set_color(color);
    con.print_text(text);
  }

  // Passing kFightActions as `asking` marks no row and leaves out the prompt, which gives the
  // closing view.
  void draw(std::size_t asking, bool refused) {
    con.clear_screen();
    print_at(3, 15, colour::kRed, "KAZUM!--2.0");
    print_at(5, 1, colour::kYellow, "Fight keys");
    for (std::size_t a = 0; a < kFightActions; ++a) {
      const int row = kFirstActionRow + static_cast<int>(a);
      if (a == asking) print_at(row, 1, colour::kRed, "\xAF");  // »
      print_at(row, 2, a == asking ? colour::kWhite : colour::kLightGrey,
               std::string(fight_action_label(static_cast<FightAction>(a))));
      print_at(row, kKeyColumn, taken_now[a] ? colour::kLightGreen : colour::kLightGrey,
               labels[a].substr(0, kKeyLabelWidth));
    }
    if (asking < kFightActions) {
      print_at(17, 1, colour::kRed, "Press a key for");
      print_at(18, 1, colour::kWhite,
               std::string(fight_action_label(static_cast<FightAction>(asking))));
      if (refused) print_at(20, 1, colour::kRed, "That key is taken: press another.");
      print_at(23, 1, colour::kLightGrey, "Escape keeps the rest.");
    }
  }
};

}  // namespace

std::array<std::uint16_t, kFightActions> run_key_setup(
    Console& con, PhysicalKeys& presses, const std::array<std::uint16_t, kFightActions>& current) {
  con.set_screen_reads(ScreenReads::kKeySetup);
  con.set_screen_mode(13);
  std::array<std::uint16_t, kFightActions> keys = current;
  Screen screen{con, {}, {}};
  for (std::size_t a = 0; a < kFightActions; ++a) {
    // A usage of 0 means no key is bound, so the action's default label is shown. The set holds no
    // layout characters, hence the 0 passed for a bound key.
    screen.labels[a] = keys[a] != 0 ? key_label(keys[a], 0)
                                    : std::string(default_key_label(static_cast<FightAction>(a)));
  }
  std::size_t asking = 0;
  bool refused = false;
  while (asking < kFightActions) {
    screen.draw(asking, refused);
    con.wait_key_available();
    // The console's queue only wakes the loop; the answer comes from `presses`. Clearing it stops
    // the typed characters from ending the next wait at once.
    con.keys().clear();
    const std::optional<PhysicalPress> press = presses.take_press();
    // An unknown key cannot be stored, because 0 in the set stands for no binding. The same
    // question is asked again.
    if (!press || press->usage == 0) continue;
    // Tested before anything is stored, so Escape can never be bound. Actions already answered
    // keep their new keys.
    if (press->usage == hid::kEscape) break;
    // A key another action fights with, bound or its own, would leave that action without one.
    const std::optional<FightAction> user =
        FightBindings(keys).acts_as(press->usage, press->layout_char);
    // The bindings are rebuilt from `keys` on each press, so answers given earlier in this run
    // count as taken. Pressing the key the asked action already has is accepted.
    refused = user && *user != static_cast<FightAction>(asking);
    if (refused) {
      con.print_text("\a");  // the console's beep
      continue;
    }
    keys[asking] = press->usage;
    screen.labels[asking] = key_label(press->usage, press->layout_char);
    screen.taken_now[asking] = true;
    ++asking;
  }
  screen.draw(kFightActions, false);
  con.delay(std::chrono::milliseconds(700));  // the keys as they now stand, then the title
  con.set_screen_reads(ScreenReads::kNothing);
  return keys;
}

}  // namespace kazum::platform
