// The screens that close a fight wait for any key: "FINISH HIM/HER!", the end of its effect (the
// dots, the flash), the winner and the story. Keys typed during the melt, or the repeats of a
// punch held through the last blow, would pass them before anyone had seen them. So a live port
// gives such a screen only keys pressed after it appeared: what waits in the queue when it is
// first read is dropped, and a key held down from before repeats no more until pressed again.
// The console's queue stays as it always was (a key typed ahead serves the next read on every
// other screen); only the live input path follows this rule, so a replay and an online guest,
// which answer reads from a recorded stream, never meet it. Plain C++, shared by the ports.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/screen_reads.h"

namespace kazum::platform {

// Whether the screen that reads `what`, the `number`th screen begun on its console (1 for the
// first), takes only keys pressed after it appeared. The title, a run's first screen, does not:
// no screen came before it for a key to be meant for, so a key pressed during its reveal is meant
// for it.
bool takes_fresh_keys(ScreenReads what, std::uint64_t number);

// Threading: one thread (the port's).
class FreshKeys {
 public:
  // At a read of the keys this machine queues (a live port's before_key_read): true once per
  // screen that takes fresh keys, at its first read. The port then drops the keys queued and
  // those held down.
  bool at_read(const Console& console) { return first_look(read_, console); }
  // At a wait of the port, whatever answers the game's reads (a replay, the host's stream): true
  // once per such screen. The port then stops the held keys repeating, so that a guest's held
  // key is not sent on for it either.
  bool at_wait(const Console& console) { return first_look(wait_, console); }

 private:
  struct Seen {
    const Console* console = nullptr;
    std::uint64_t screen = 0;
  };
  static bool first_look(Seen& seen, const Console& console);
  Seen read_;
  Seen wait_;
};

}  // namespace kazum::platform
