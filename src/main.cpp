// kazum: the game in an SDL window on the desktop.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "game/driver.h"
#include "platform/common/command_line.h"
#include "platform/common/settings.h"
#include "platform/sdl/console_output.h"
#include "platform/sdl/sdl_platform.h"

int main(int argc, char* argv[]) {
  kazum::sdl::use_starting_console();
  using kazum::platform::CommandLine;
  CommandLine command = kazum::platform::parse_command_line(argc, argv);
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(kazum::platform::usage_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::fputs(kazum::platform::version_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::kError:
      std::fprintf(stderr, "kazum: %s\n%s", command.error.c_str(),
                   kazum::platform::usage_text().c_str());
      return 2;
    case CommandLine::Action::kRun: break;
  }
  // The saved settings start the options; the command line, read again over them, wins.
  const auto settings_path = kazum::platform::settings_file();
  const kazum::platform::Settings settings = kazum::platform::load_settings(
      settings_path,
      [](const std::string& warning) { std::fprintf(stderr, "kazum: %s\n", warning.c_str()); });
  command =
      kazum::platform::parse_command_line(argc, argv, {settings.fullscreen, settings.scaling});
  kazum::sdl::SdlPlatform platform;
  platform.keep_settings(settings_path, settings);
  if (command.setup_keys) platform.setup_keys_first();
  if (const std::string failure = platform.open(command.options); !failure.empty()) {
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());
    return 1;
  }
  kazum::Console console(platform.port());
  return platform.run(console, [](kazum::Console& c) { kazum::run_game(c); });
}
