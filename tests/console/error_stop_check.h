// Runs a console call that must end in the error stop, and checks what the player sees and
// does on the way: the two lines of the stop, the waiting keys thrown away, one new key, exit
// code 0 and the start-up text display.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/screen_reader.h"

namespace kazum::test {

inline constexpr char kIllegalFunctionCall[] = "Illegal function call";
inline constexpr char kHitAnyKey[] = "Hit any key to return to system";
// The stop's pause before it takes its key: long enough that keys typed at the moment of the
// error are thrown away rather than taken for the answer, short enough not to look hung.
inline constexpr Nanos kErrorStopPause = std::chrono::milliseconds(500);

struct ErrorStopSeen {
  std::optional<Frame> screen;  // the screen during the stop's pause, before its key
  Nanos pause{0};               // the last sleep before the key: the stop's pause
  int message_row = 0;          // where "Illegal function call" starts in column 1 (0: nowhere)
};

// Two keys wait in the queue before `call`; one more is scripted. The stop must take the
// scripted one, so the waiting ones must be gone.
inline testing::AssertionResult ends_in_error_stop(Console& con, HeadlessPort& port,
                                                   const std::function<void()>& call,
                                                   ErrorStopSeen* seen_out = nullptr) {
  ErrorStopSeen seen;
  port.on_sleep = [&](Nanos d) {
    seen.pause = d;
    if (!seen.screen) {
      Frame f;
      con.copy_frame(f);
      seen.screen = std::move(f);
    }
  };
  con.keys().push(Key::character('a'));
  con.keys().push(Key::character('b'));
  port.script(Key::character('z'));

  std::optional<int> code;
  try {
    call();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  port.on_sleep = nullptr;
  if (seen_out) *seen_out = seen;

  if (!code) return testing::AssertionFailure() << "the call returned instead of stopping";
  if (*code != 0) return testing::AssertionFailure() << "exit code " << *code;
  if (port.keys_left() != 0)
    return testing::AssertionFailure() << "the stop did not wait for a new key";
  if (!con.keys().empty()) return testing::AssertionFailure() << "keys left in the queue";
  if (test::probe(con).mode() != DisplayMode::kText)
    return testing::AssertionFailure() << "not back to the text display";
  if (!seen.screen) return testing::AssertionFailure() << "no pause before the key";
  if (seen.pause != kErrorStopPause) {
    return testing::AssertionFailure() << "the pause before the key lasts " << seen.pause.count()
                                       << " ns, not " << kErrorStopPause.count();
  }

  const ScreenReader screen(*seen.screen);
  const int message_length = static_cast<int>(std::string(kIllegalFunctionCall).size());
  const int hit_length = static_cast<int>(std::string(kHitAnyKey).size());
  for (int row = 1; row <= screen.rows(); ++row) {
    if (screen.text(row, 1, message_length) == kIllegalFunctionCall) {
      seen.message_row = row;
      break;
    }
  }
  if (seen_out) *seen_out = seen;
  if (seen.message_row == 0) {
    return testing::AssertionFailure() << "no \"" << kIllegalFunctionCall << "\" in column 1\n"
                                       << screen.dump();
  }
  // The location text follows the message; the last line starts on a row of its own below.
  for (int row = seen.message_row + 1; row <= screen.rows(); ++row) {
    const int color = screen.cell(row, 1).color;
    if (screen.text(row, 1, hit_length) == kHitAnyKey && screen.reads(row, 1, kHitAnyKey, color)) {
      return testing::AssertionSuccess();
    }
  }
  return testing::AssertionFailure() << "no \"" << kHitAnyKey << "\" below the message\n"
                                     << screen.dump();
}

}  // namespace kazum::test
