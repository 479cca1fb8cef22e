// kazum: the game in an SDL window on the desktop; also records runs and plays them back.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "game/driver.h"
#include "kazum/version.h"
#include "platform/common/command_line.h"
#include "platform/common/computer_player.h"
#include "platform/common/net_link.h"
#include "platform/common/net_play.h"
#include "platform/common/net_roles.h"
#include "platform/common/replay.h"
#include "platform/common/settings.h"
#include "platform/sdl/console_output.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/tcp_transport.h"

namespace {

using kazum::platform::CommandLine;
namespace replay = kazum::replay;

// A file to replay, read whole; a one-line reason on stderr and nothing when it cannot be used.
std::optional<replay::Recording> load_recording(const std::string& path) {
  constexpr long kMaxBytes = 64L << 20;  // a whole evening of play is a few megabytes
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "kazum: cannot read the recording %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && static_cast<long>(text.size()) <= kMaxBytes)
    text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "kazum: cannot read the recording %s\n", path.c_str());
    return std::nullopt;
  }
  if (static_cast<long>(text.size()) > kMaxBytes) {
    std::fprintf(stderr, "kazum: %s: not a recording (larger than 64 MB)\n", path.c_str());
    return std::nullopt;
  }
  replay::ParseResult parsed = replay::parse(text);
  if (!parsed.recording) {
    if (parsed.error.line > 0) {
      std::fprintf(stderr, "kazum: %s: line %d: %s\n", path.c_str(), parsed.error.line,
                   parsed.error.what.c_str());
    } else {
      std::fprintf(stderr, "kazum: %s: %s\n", path.c_str(), parsed.error.what.c_str());
    }
    return std::nullopt;
  }
  return std::move(parsed.recording);
}

void game(kazum::Console& console) { kazum::run_game(console); }

int check(const CommandLine& command) {
  const std::optional<replay::Recording> rec = load_recording(command.replay_file);
  if (!rec) return 2;
  try {
    const std::string summary = replay::check(*rec, command.replay_file, game);
    std::printf("%s\n", summary.c_str());
    return 0;
  } catch (const replay::Divergence& d) {
    std::fprintf(stderr, "kazum: %s: %s\n", command.replay_file.c_str(), d.what());
    return 1;
  }
}

// ---------------------------------------------------------------- online play

namespace net = kazum::net;

// A line about the connection: on the terminal, and in the window's title.
void say(kazum::sdl::SdlPlatform& platform, const std::string& text) {
  std::fprintf(stderr, "kazum: %s\n", text.c_str());
  platform.set_status(text);
}

// Waits for a guest on the host's window, with a screen of its own (the run starts afresh once
// the guest is there). False when the window was closed first.
bool wait_for_guest(kazum::sdl::SdlPlatform& platform, net::GuestSeat& seat, std::uint16_t port) {
  kazum::Console waiting(platform.port());
  platform.attach(waiting);
  waiting.set_screen_mode(13);
  waiting.locate(10, 3);
  waiting.set_color(14);
  waiting.print_line("Waiting for a guest on port " + std::to_string(port));
  waiting.locate(12, 3);
  waiting.set_color(7);
  waiting.print_line("kazum --join=THIS-MACHINE:" + std::to_string(port));
  waiting.locate(14, 3);
  waiting.print_line("Close the window to give up.");
  say(platform, "waiting for a guest on port " + std::to_string(port));
  try {
    for (;;) {
      seat.pump(platform.port().monotonic_now());
      for (const std::string& note : seat.take_notes()) say(platform, note);
      if (seat.guest() != nullptr) return true;
      waiting.delay(std::chrono::milliseconds(20));
    }
  } catch (const kazum::ProgramExit&) {
    return false;  // the window closed, or a signal
  }
}

int host(const CommandLine& command, kazum::sdl::SdlPlatform& platform) {
  std::string error;
  std::unique_ptr<net::Listener> listener = net::listen_tcp("", *command.host_port, error);
  if (!listener) {
    std::fprintf(stderr, "kazum: %s\n", error.c_str());
    return 1;
  }
  net::GuestSeat seat(*listener, kazum::kVersion);
  if (!wait_for_guest(platform, seat, listener->port())) return 0;
  say(platform, "playing online with " + seat.guest()->peer() + " (player 2)");
  net::NetHostPort port(platform.port(), seat);
  port.on_note = [&](const std::string& note) { say(platform, note); };
  // The waits wake when the guest's bytes arrive.
  port.wait_network = [&](kazum::Nanos deadline, const kazum::KeyQueue* keys) {
    net::Link* guest = seat.link();
    platform.wait_network(deadline, guest != nullptr ? guest->wait_handle() : -1, keys);
  };
  // The host's keys move player 1 only while the guest plays; once it has gone, the keyboard
  // plays both players again.
  platform.set_key_filter([&](const kazum::Key& k) -> std::optional<kazum::Key> {
    return port.guest_here() ? net::host_key(port.screen(), k) : std::optional<kazum::Key>(k);
  });
  kazum::Console console(port);
  port.attach(console.keys());
  return platform.run(console, [&](kazum::Console& c) {
    try {
      game(c);
    } catch (const kazum::ProgramExit& e) {
      port.finish(e.code, e.from_machine);
      throw;
    }
  });
}

int join(const CommandLine& command) {
  std::string error;
  const std::optional<net::Endpoint> to = net::parse_endpoint(command.join, error);
  std::unique_ptr<net::Transport> transport = to ? net::connect_tcp(*to, error) : nullptr;
  if (!transport) {
    std::fprintf(stderr, "kazum: %s\n", error.c_str());
    return 1;
  }
  const auto now = [] {
    return std::chrono::duration_cast<kazum::Nanos>(
        std::chrono::steady_clock::now().time_since_epoch());
  };
  net::Link link(std::move(transport), net::Side::kGuest, kazum::kVersion, now());
  // The link's own limits bound this: a connection in seconds, a hello in some more.
  while (!link.open() && !link.closed()) {
    link.poll(std::chrono::milliseconds(20));
    link.pump(now());
  }
  if (!link.open()) {
    std::fprintf(stderr, "kazum: %s\n", link.why().c_str());
    return 1;
  }
  kazum::sdl::SdlPlatform platform;
  if (const std::string failure = platform.open(command.options); !failure.empty()) {
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());
    link.close("the guest could not open its window");
    return 1;
  }
  say(platform, "playing online with " + link.peer() + " (player 1); you are player 2");
  net::NetGuestPort port(platform.port(), link);
  port.wait_network = [&](kazum::Nanos deadline, const kazum::KeyQueue* keys) {
    platform.wait_network(deadline, link.wait_handle(), keys);
  };
  // The guest's keys leave as the window takes them, not at the port's next look.
  platform.set_key_filter([&](const kazum::Key& k) -> std::optional<kazum::Key> {
    port.send_key(k);
    return std::nullopt;
  });
  kazum::Console console(port);
  port.attach(console.keys());
  return platform.run(console, [&](kazum::Console& c) {
    try {
      game(c);
    } catch (const kazum::ProgramExit& e) {
      if (e.from_machine) {
        link.close("the guest left");
        throw;
      }
      port.game_ended(e.code);
      throw;
    } catch (const replay::RecordingEnded&) {
      say(platform, "the host left");
      throw kazum::ProgramExit{1};
    } catch (const net::HostLost& lost) {
      say(platform, "the connection with the host is lost: " + lost.why);
      throw kazum::ProgramExit{1};
    } catch (const replay::Divergence& d) {
      port.out_of_step(d.what());
      say(platform, std::string("out of step with the host, the game ends: ") + d.what());
      throw kazum::ProgramExit{1};
    }
  });
}

// The computer as player 2: it types from within the window's waits, and the person's keys of
// either key set move player 1.
struct Computer {
  kazum::platform::ComputerPlayer player;
  kazum::platform::ComputerPort port;
  Computer(kazum::sdl::SdlPlatform& platform, int level)
      : player(2, level,
               static_cast<std::uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count())),
        port(platform.port(), player,
             [&platform](kazum::Nanos deadline, const kazum::KeyQueue& keys) {
               platform.wait_key_or(deadline, keys);
             }) {
    platform.set_key_filter([this](const kazum::Key& k) { return net::host_key(port.screen(), k); });
  }
};

int play(const CommandLine& command, const std::filesystem::path& settings_path,
         const kazum::platform::Settings& settings) {
  std::optional<replay::Recording> rec;
  if (!command.replay_file.empty()) {
    rec = load_recording(command.replay_file);
    if (!rec) return 2;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(nullptr, std::fclose);
  if (!command.record_file.empty()) {
    out.reset(std::fopen(command.record_file.c_str(), "wb"));
    if (!out) {
      std::fprintf(stderr, "kazum: cannot write the recording %s: %s\n",
                   command.record_file.c_str(), std::strerror(errno));
      return 2;
    }
  }

  if (!command.join.empty()) return join(command);
  kazum::sdl::SdlPlatform platform;
  platform.keep_settings(settings_path, settings);
  if (command.setup_keys) platform.setup_keys_first();
  if (const std::string failure = platform.open(command.options); !failure.empty()) {
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());
    return 1;
  }
  if (command.host_port) return host(command, platform);
  if (rec) {
    replay::ReplayPort port(*rec, &platform.port());
    kazum::Console console(port);
    return platform.run(console, [&](kazum::Console& c) {
      try {
        game(c);
      } catch (const replay::RecordingEnded&) {
        throw kazum::ProgramExit{0};
      } catch (const replay::Divergence& d) {
        std::fprintf(stderr, "kazum: %s: %s\n", command.replay_file.c_str(), d.what());
        throw kazum::ProgramExit{1};
      }
    });
  }
  std::optional<Computer> computer;
  if (command.options.computer > 0) computer.emplace(platform, command.options.computer);
  kazum::ConsolePort& base = computer ? computer->port : platform.port();
  if (out) {
    replay::FileSink sink(out.get());
    replay::RecordingPort port(base, sink, kazum::kVersion);
    // A comment line, which readers skip: the recording replays with no computer running.
    if (computer) {
      sink.write("# player 2: the computer, level " + std::to_string(command.options.computer) +
                     "\n",
                 true);
    }
    kazum::Console console(port);
    if (computer) computer->port.attach(console);
    return platform.run(console, [&](kazum::Console& c) {
      try {
        game(c);
      } catch (const kazum::ProgramExit& e) {
        port.finish(e.code, e.from_machine);
        throw;
      }
    });
  }
  kazum::Console console(base);
  if (computer) computer->port.attach(console);
  return platform.run(console, game);
}

}  // namespace

int main(int argc, char* argv[]) {
  kazum::sdl::use_starting_console();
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
                   command.error_alone ? "" : kazum::platform::usage_text().c_str());
      return 2;
    case CommandLine::Action::kRun: break;
  }
  if (command.check) return check(command);
  // The saved settings start the options; the command line, read again over them, wins.
  const auto settings_path = kazum::platform::settings_file();
  const kazum::platform::Settings settings = kazum::platform::load_settings(
      settings_path,
      [](const std::string& warning) { std::fprintf(stderr, "kazum: %s\n", warning.c_str()); });
  command =
      kazum::platform::parse_command_line(argc, argv, {settings.fullscreen, settings.scaling, settings.computer});
  return play(command, settings_path, settings);
}
