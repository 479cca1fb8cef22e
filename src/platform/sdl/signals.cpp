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
// Threading: the one lock of the desktop port. The system's handler thread pushes an SDL event
// (SDL_PushEvent may be called from any thread) while the game's thread may be tearing the
// handler's event type down; g_mutex keeps the two apart.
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

int SignalEvents::take() { return 0; }  // they come as events

}  // namespace kazum::sdl

#else

#include <csignal>

namespace kazum::sdl {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_installed = 0;

extern "C" void on_signal(int sig) {
  if (g_installed != 0) g_signal = sig;
}

}  // namespace

bool SignalEvents::install(Uint32 /*event*/) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  g_installed = 1;
  for (int sig : kSignals) {
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  }
  return true;
}

SignalEvents::~SignalEvents() {
  // The handlers stay, doing nothing: a signal during the last moments of shutdown is ignored
  // rather than cutting it short.
  g_installed = 0;
}

int SignalEvents::take() {
  const int sig = g_signal;
  g_signal = 0;
  return sig;
}

}  // namespace kazum::sdl

#endif
