// The program on a desktop (Linux, Windows): the game on the main thread, and an SDL window that
// the console's port serves from within the game's waits: it shows the console's frames and
// feeds it keys.
// With KAZUM_TRACE_PRESENT=1 in the environment it writes, on stderr, the monotonic time of
// every key it queues and of every frame it presents (when that frame was finished, and its
// screen's digest), for tools/measure_latency.py and tools/measure_online.py (trace.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/port.h"
#include "platform/settings/command_line.h"
#include "platform/settings/settings.h"

namespace kazum::sdl {

class SdlPlatform {
 public:
  SdlPlatform();
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;
  ~SdlPlatform();

  // Opens the display, the window (as `options` ask) and the sound. On failure a one-line reason
  // for the user; empty on success.
  std::string open(const platform::StartOptions& options = {});

  // The settings file and what it holds, before open(): the first window takes its size, and
  // what a player changes (Alt+S, Alt+Enter, the window's size) is written back to it (an empty
  // `file`, no folder to keep it in, is told once, at the first change). Without this call
  // nothing is kept.
  // Options from the command line reach open() only, so they are never written.
  void keep_settings(std::filesystem::path file, const platform::Settings& saved);

  // Runs the key-setup screen before the game (--setup-keys); the keys it leaves are saved.
  void setup_keys_first();

  // Every key of the window's (keyboard and pads) goes through `filter` before it reaches the
  // game: what to queue instead, or nothing to drop it (online play: who may press what).
  void set_key_filter(std::function<std::optional<Key>(const Key&)> filter);
  // A line for the player beside the game (online play's connection), in the window's title.
  void set_status(const std::string& text);
  // A notice for the player drawn over the window's picture for a few seconds (notice.h: online
  // play's trouble); a later one takes its place.
  void tell(const std::string& text);
  // The notice that stands, under any told one, until it is cleared (empty): a silent link.
  void set_standing_notice(const std::string& text);
  // Serves the window (the picture stays) until the notice told last has gone, or the window is
  // closed: a run that ends on trouble shows why before the window goes.
  void hold_notice();
  // Online play's wait (net::NetworkWait): serves the window as the port's waits do until
  // `deadline`, a key in `keys` (when not null) or bytes on `socket` (-1: none). Where the
  // window's events and a socket cannot be waited for together (not X11), it ends after
  // `look_within` at most (unset: net::kSlice), so that the caller looks at the network that
  // often; but for net::Link::kResting, a link that looks at nothing before the deadline.
  void wait_network(Nanos deadline, std::intptr_t socket, const KeyQueue* keys,
                    std::optional<Nanos> look_within = std::nullopt);

  // Serves the window as the port's waits do until `deadline` or a key in `keys`: the computer
  // player's wait between its presses (platform/input/computer_player.h).
  void wait_key_or(Nanos deadline, const KeyQueue& keys);

  // The port to build the console on.
  ConsolePort& port();
  // The console the window shows and feeds, for waits outside run() (online play's waiting
  // screen); run() attaches its own.
  void attach(Console& console);

  // Runs `game` on this thread until the ProgramExit that ends every run; the port's waits serve
  // the window meanwhile. The window's close button and SIGINT, SIGTERM and SIGHUP end the run at
  // the next wait. Returns the exit code: the game's own, 0 after the close button, 128 + the
  // signal's number after a signal, 1 after an internal error.
  int run(Console& console, const std::function<void(Console&)>& game);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kazum::sdl
