// Who controls what in online play: the host plays player 1, the guest player 2. Each side may
// use either player's fight keys, which then move its own player only; each picks its own colour;
// the arena line, the keys that end "FINISH HIM/HER!" and the effects, and the winner and story
// screens' keys may come from either side. What a key does follows the screen's notice of what
// it reads (screen_reads.h). Plain C++, pure: a table of cases tests it.
#pragma once

#include <optional>

#include "console/key_queue.h"
#include "console/screen_reads.h"

namespace kazum::net {

// What a key of the guest's does on a screen that reads `screen`: the key for the host's queue
// (player 1's fight keys become player 2's), or nothing when it is not the guest's to press (the
// break key never is). Judged when the game reads the key, against the screen that reads it.
std::optional<Key> guest_key(ScreenReads screen, const Key& key);

// The same for a key of the host's own keyboard while a guest plays (player 2's fight keys
// become player 1's). Once the guest has gone the host's keys act as they are.
std::optional<Key> host_key(ScreenReads screen, const Key& key);

}  // namespace kazum::net
