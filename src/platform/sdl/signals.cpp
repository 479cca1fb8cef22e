#include "platform/sdl/signals.h"

#ifdef _WIN32

#include <windows.h>

#include <mutex>

namespace kazum::sdl {
namespace {

// Windows has no such signals: Ctrl+C or Ctrl+Break in the console the game was started from
// (see console_output.h) and that console closing, or the session ending, come to a handler
// that the system runs on a thread of its own. They end the game with the codes of SIGINT and
// SIGHUP.
std::mutex g_mutex;
Uint32 g_event = 0;  // 0: not installed, or shutting down

BOOL WINAPI on_console_event(DWORD type) {
  const bool closing =
      type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  if (!closing && type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_event != 0) {
      SDL_Event e{};
      e.type = g_event;
      e.user.code = closing ? 1 : 2;
      SDL_PushEvent(&e);
    }
  }
  // The system ends the process as soon as the handler of a closing event returns (and anyway a
  // few seconds later): hold it here while the game shuts down, which ends this thread too.
  if (closing) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

bool SignalEvents::install(Uint32 event) {
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_event = event;
  }
  return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

SignalEvents::~SignalEvents() {
  // The handler stays, doing nothing: an event during the last moments of shutdown is ignored
  // rather than cutting it short.
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_event = 0;
}

}  // namespace kazum::sdl

#else

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kazum::sdl {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_write_fd{-1};

extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  const int fd = g_write_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(sig);
    (void)!write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

bool SignalEvents::install(Uint32 event) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_fd_ = fds[0];
  g_write_fd.store(fds[1], std::memory_order_relaxed);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kSignals) {
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  }

  reader_ = std::thread([fd = read_fd_, event] {
    for (;;) {
      unsigned char byte = 0;
      const ssize_t n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;  // 0: asked to stop
      SDL_Event e{};
      e.type = event;
      e.user.code = byte;
      SDL_PushEvent(&e);
    }
  });
  return true;
}

SignalEvents::~SignalEvents() {
  const int fd = g_write_fd.load(std::memory_order_relaxed);
  if (reader_.joinable()) {
    const unsigned char stop = 0;
    (void)!write(fd, &stop, 1);
    reader_.join();
  }
  // The handlers stay, doing nothing: a signal during the last moments of shutdown is ignored
  // rather than cutting it short.
  g_write_fd.store(-1, std::memory_order_relaxed);
  if (fd >= 0) close(fd);
  if (read_fd_ >= 0) close(read_fd_);
}

}  // namespace kazum::sdl

#endif
