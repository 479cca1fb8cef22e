#include "platform/sdl/socket_wait.h"

#ifdef _WIN32
// winsock2.h must come before windows.h, which would otherwise bring in the old winsock.h: the
// blank line keeps them in two blocks that clang-format sorts apart.
#include <winsock2.h>

#include <windows.h>
#endif

#include <algorithm>
#include <chrono>

#include "platform/net/net_play.h"
#include "platform/sdl/x11_window_watch.h"

namespace kazum::sdl {

#ifdef _WIN32

bool waits_with_sockets() { return true; }

std::optional<bool> wait_with_socket(std::intptr_t socket, Nanos timeout) {
  if (socket < 0) return std::nullopt;
  static const WSAEVENT ready = WSACreateEvent();
  if (ready == WSA_INVALID_EVENT) return std::nullopt;
  const auto s = static_cast<SOCKET>(socket);
  // The selection records bytes already waiting too, and is undone after the wait: the
  // transport reads and writes its (non-blocking) socket as before.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::clamp(timeout, Nanos(0), Nanos(std::chrono::hours(1))));
  // FD_ACCEPT: a listening socket (the host's, once its guest has gone) has a connection.
  if (WSAEventSelect(s, ready, FD_READ | FD_CLOSE | FD_ACCEPT) != 0) {
    // Not watchable (closed meanwhile, say): wait for the window's messages no longer than the
    // ports' look at the network, which then finds out.
    const auto look = std::min<std::int64_t>(
        ms.count(), std::chrono::duration_cast<std::chrono::milliseconds>(net::kSlice).count());
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(look), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    return false;
  }
  // Any message for the window's thread wakes it, as SDL's own wait would be woken.
  const DWORD woke = MsgWaitForMultipleObjectsEx(1, &ready, static_cast<DWORD>(ms.count()),
                                                 QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  WSAEventSelect(s, nullptr, 0);
  WSAResetEvent(ready);
  return woke == WAIT_OBJECT_0;
}

#else

bool waits_with_sockets() { return x11_waits_with_sockets(); }

std::optional<bool> wait_with_socket(std::intptr_t socket, Nanos timeout) {
  return x11_wait_with_socket(socket, timeout);
}

#endif

}  // namespace kazum::sdl
