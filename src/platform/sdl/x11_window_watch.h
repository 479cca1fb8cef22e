// Notices when another X client destroys the game's window (`xdotool windowclose`, a window
// manager going away). Xlib's default error handler would end the process with code 1 at the
// next request that names the window; the game treats the loss as the window being closed.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "console/port.h"
#include "platform/input/key_repeat.h"

namespace kazum::sdl {

// Installs the watch for `window` when it lives on an X11 display; elsewhere does nothing.
void watch_x11_window(SDL_Window* window);
// True once a request failed because the window no longer exists. Main thread.
bool x11_window_lost();
// The X server's own Num Lock state, when the window lives on X11. SDL learns it only from
// focus changes and Num Lock presses, so it can be wrong at start-up.
std::optional<bool> x11_num_lock();
// The X server's key repeat: its delay, rate and whether repeating is on. Nothing when the
// window is not on X11.
std::optional<platform::RepeatTiming> x11_repeat_timing();
// Delivers the errors of every request sent so far to the watch. Call after destroying the window.
void settle_x11_errors();
// Waits at most `timeout` (whole milliseconds) for the X server's next event or for bytes on
// `socket` (a POSIX descriptor), whichever comes first, as SDL's own event wait waits for the
// first: true when the socket has them. Nothing, at once, when the window is not on X11 (or on
// Windows): the caller waits otherwise. Call it after SDL has taken the events in (a poll).
std::optional<bool> x11_wait_with_socket(std::intptr_t socket, Nanos timeout);
// Whether x11_wait_with_socket can wait (the window is on X11).
bool x11_waits_with_sockets();

}  // namespace kazum::sdl
