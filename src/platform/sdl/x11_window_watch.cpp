#include "platform/sdl/x11_window_watch.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/Xlib.h>)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#define KAZUM_WATCH_X11 1
#endif

namespace kazum::sdl {

#ifdef KAZUM_WATCH_X11
namespace {

// Xlib's error handler takes no user data, so its state lives here. Written and read only on
// the main thread, which makes every X request of the game.
XErrorHandler previous_handler = nullptr;
Display* watched_display = nullptr;
unsigned long watched_window = 0;
bool window_lost = false;

int on_x_error(Display* display, XErrorEvent* error) {
  if (window_lost) return 0;  // shutting down: requests on the dead window are expected to fail
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    if (error->resourceid == watched_window) window_lost = true;
    return 0;
  }
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void watch_x11_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  watched_display = info.info.x11.display;
  watched_window = info.info.x11.window;
  previous_handler = XSetErrorHandler(on_x_error);
}

bool x11_window_lost() { return window_lost; }

std::optional<bool> x11_num_lock() {
  if (watched_display == nullptr) return std::nullopt;
  // The modifier bit that Num_Lock sets in this server's modifier map.
  unsigned int num_mask = 0;
  const KeyCode num_key = XKeysymToKeycode(watched_display, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(watched_display)) {
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (num_key != 0 && map->modifiermap[m * map->max_keypermod + k] == num_key)
          num_mask = 1u << m;
      }
    }
    XFreeModifiermap(map);
  }
  if (num_mask == 0) return std::nullopt;
  Window root, child;
  int root_x, root_y, x, y;
  unsigned int mask = 0;
  if (!XQueryPointer(watched_display, DefaultRootWindow(watched_display), &root, &child, &root_x,
                     &root_y, &x, &y, &mask)) {
    return std::nullopt;
  }
  return (mask & num_mask) != 0;
}

std::optional<platform::RepeatTiming> x11_repeat_timing() {
  if (watched_display == nullptr) return std::nullopt;
  unsigned int delay_ms = 0;
  unsigned int interval_ms = 0;
  if (!XkbGetAutoRepeatRate(watched_display, XkbUseCoreKbd, &delay_ms, &interval_ms))
    return std::nullopt;
  XKeyboardState state{};
  XGetKeyboardControl(watched_display, &state);
  return platform::repeat_timing_from_ms(delay_ms, interval_ms,
                                         state.global_auto_repeat != AutoRepeatModeOff);
}

void settle_x11_errors() {
  // The errors of requests already sent arrive with the server's replies; take them now, while
  // this handler is in place, rather than when SDL closes the display under Xlib's default.
  if (watched_display != nullptr) XSync(watched_display, False);
}

bool x11_waits_with_sockets() { return watched_display != nullptr; }

std::optional<bool> x11_wait_with_socket(std::intptr_t socket, Nanos timeout) {
  if (watched_display == nullptr || socket < 0) return std::nullopt;
  // Events that Xlib has read already (with a reply, say) would not wake the poll: and the
  // requests queued on this side go out first.
  if (XPending(watched_display) > 0) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::clamp(timeout, Nanos(0), Nanos(std::chrono::hours(1))));
  pollfd fds[2] = {{ConnectionNumber(watched_display), POLLIN, 0},
                   {static_cast<int>(socket), POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(ms.count())) <= 0) return false;
  // POLLNVAL: the transport closed the socket meanwhile (a send that failed); the port then
  // finds its link closed rather than waiting out the timeout in a loop.
  return (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#else

void watch_x11_window(SDL_Window*) {}
bool x11_window_lost() { return false; }
void settle_x11_errors() {}
std::optional<bool> x11_num_lock() { return std::nullopt; }
std::optional<platform::RepeatTiming> x11_repeat_timing() { return std::nullopt; }
std::optional<bool> x11_wait_with_socket(std::intptr_t, Nanos) { return std::nullopt; }
bool x11_waits_with_sockets() { return false; }

#endif

}  // namespace kazum::sdl
