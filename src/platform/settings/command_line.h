// The desktop program's command line, read with the C library's getopt_long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/common/layout.h"

namespace kazum::platform {

// How the window starts.
struct StartOptions {
  bool fullscreen = false;
  Scaling scaling = Scaling::kSharp;
  int computer = 0;       // the computer's level as player 2 (--cpu), 0 for off
  bool announce = false;  // --announce: each screen in words on stdout, for screen readers
  friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  StartOptions options;
  std::string record_file;  // --record FILE: play and record the run into FILE
  std::string replay_file;  // --replay FILE: play a recording back
  bool check = false;       // --check (with --replay): no window, compare every screen
  // --from=SECONDS (with --replay): the viewer opens paused at that moment of the recording
  std::optional<std::int64_t> from_micros;
  std::optional<std::uint16_t> host_port;  // --host[=PORT]: wait for a guest, then play online
  std::string join;                        // --join=HOST[:PORT]: play as the guest
  bool setup_keys = false;                 // --setup-keys: the key-setup screen before the title
  std::string error;                       // for kError: one line, without the program's name
  bool error_alone = false;  // for kError: the line says it all, no usage text after it
};

#ifdef _WIN32
inline constexpr bool kWindowsHelp = true;
#else
inline constexpr bool kWindowsHelp = false;
#endif

// Reads argv[1..argc-1]. The options start as `defaults` (the saved settings), which the command
// line overrides. With `windows_help` (the Windows build's default), "/?", Windows' own way of
// asking a program for its usage, is read as -h. Uses getopt_long, whose scanning state is
// global: call from one thread.
CommandLine parse_command_line(int argc, char* argv[], const StartOptions& defaults = {},
                               bool windows_help = kWindowsHelp);

// The --help text (ends with a newline).
std::string usage_text();
// The --version text: "kazum VERSION" and a newline.
std::string version_text();

}  // namespace kazum::platform
