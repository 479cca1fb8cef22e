// Online play's wait for the window system's next event or the other side's bytes, whichever
// comes first, so that a message wakes the game at once rather than at its next look.
#pragma once

#include <cstdint>
#include <optional>

#include "console/port.h"

namespace kazum::sdl {

// Whether wait_with_socket can wait here: on X11 (the window is on an X display) and on Windows.
bool waits_with_sockets();
// Waits at most `timeout` (whole milliseconds) for the window system's next event or for bytes
// (or the end) on `socket`, the transport's wait_handle() (or a connection on a listener's):
// true when the socket woke it. Nothing,
// at once, where it cannot wait: the caller waits otherwise. Call it after SDL has taken the
// events in (a poll), as its own event wait would be called.
std::optional<bool> wait_with_socket(std::intptr_t socket, Nanos timeout);

}  // namespace kazum::sdl
