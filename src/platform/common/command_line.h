// The desktop program's command line, read with the C library's getopt_long.
#pragma once

#include <string>

#include "platform/common/layout.h"

namespace kazum::platform {

// How the window starts.
struct StartOptions {
  bool fullscreen = false;
  Scaling scaling = Scaling::kSharp;
  friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  StartOptions options;
  bool setup_keys = false;  // --setup-keys: the key-setup screen before the title
  std::string error;        // for kError: one line, without the program's name
};

// Reads argv[1..argc-1]. Uses getopt_long, whose scanning state is global: call from one thread.
// The options start as `defaults` (the saved settings), which the command line overrides.
CommandLine parse_command_line(int argc, char* argv[], const StartOptions& defaults = {});

// The --help text (ends with a newline).
std::string usage_text();
// The --version text: "kazum VERSION" and a newline.
std::string version_text();

}  // namespace kazum::platform
