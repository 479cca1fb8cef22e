// kazum: the game in an SDL window on the desktop; also records runs and plays them back.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "game/driver.h"
#include "kazum/version.h"
#include "platform/common/notice.h"
#include "platform/net/net_link.h"
#include "platform/net/net_roles.h"
#include "platform/replay/replay.h"
#include "platform/replay/replay_viewer.h"
#include "platform/sdl/console_output.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/tcp_transport.h"
#include "platform/session/session.h"
#include "platform/settings/command_line.h"
#include "platform/settings/settings.h"

namespace {

using kazum::platform::CommandLine;
namespace replay = kazum::replay;
namespace session = kazum::session;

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
    const int line = parsed.error.line;
    const std::string where = line > 0 ? "line " + std::to_string(line) + ": " : "";
    std::fprintf(stderr, "kazum: %s: %s%s\n", path.c_str(), where.c_str(),
                 parsed.error.what.c_str());
    return std::nullopt;
  }
  return std::move(parsed.recording);
}

void game(kazum::Console& console) { kazum::run_game(console); }

// The file a run records into. It is tried before anything opens, so that a file that cannot be
// written stops the run at once, but emptied only when the run begins: a run that cannot start
// (no display) leaves an earlier recording as it was, and takes away a file it made.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() {
    if (made_ && !begun_) std::remove(path_.c_str());
  }

  // False, with the reason on stderr, when `path` cannot be written.
  bool open(const std::string& path) {
    path_ = path;
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec) || ec;  // unknown: kept
    std::FILE* f = std::fopen(path.c_str(), "ab");  // appends nothing: the file stays as it is
    if (f == nullptr) return failed();
    std::fclose(f);
    made_ = !existed;
    return true;
  }

  // The run begins: the file, emptied. Nothing, with the reason on stderr, when it cannot be.
  std::FILE* begin() {
    begun_ = true;
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) failed();
    return file_.get();
  }

  // A write that failed: said once; the run plays on unrecorded.
  void write_failed(const std::string& why) const {
    std::fprintf(stderr,
                 "kazum: the recording %s could not be written: %s; playing on without it\n",
                 path_.c_str(), why.c_str());
  }

 private:
  bool failed() const {
    std::fprintf(stderr, "kazum: cannot write the recording %s: %s\n", path_.c_str(),
                 std::strerror(errno));
    return false;
  }

  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
  bool made_ = false;
  bool begun_ = false;
};

int check(const CommandLine& command) {
  const std::optional<replay::Recording> rec = load_recording(command.replay_file);
  if (!rec) return 2;
  const session::End end = session::check(*rec, command.replay_file, game);
  const bool checked = end.how == session::End::How::kChecked;
  std::fprintf(checked ? stdout : stderr, "%s%s\n",
               checked ? "" : "kazum: ", session::words(end, session::Voice::kLine).c_str());
  return session::exit_code(end);
}

// A line about the run: on the terminal, and in the window's title.
void say(kazum::sdl::SdlPlatform& platform, const std::string& text) {
  std::fprintf(stderr, "kazum: %s\n", text.c_str());
  platform.set_status(text);
}

// Trouble: said as above, and drawn over the window's picture.
void warn(kazum::sdl::SdlPlatform& platform, const std::string& text) {
  say(platform, text);
  platform.tell(text);
}

// A run in the window has ended: trouble is shown before the window goes.
[[noreturn]] void end_in_window(kazum::sdl::SdlPlatform& platform, const session::End& end) {
  if (session::trouble(end)) {
    platform.set_standing_notice({});
    warn(platform, session::words(end, session::Voice::kLine));
    platform.hold_notice();
  }
  throw kazum::ProgramExit{session::exit_code(end)};
}

// Plays `run` in the window to its end.
int run_in_window(kazum::sdl::SdlPlatform& platform, session::Run& run) {
  kazum::Console console(run.port());
  run.attach(console);
  return platform.run(console,
                      [&](kazum::Console& c) { end_in_window(platform, run.play(c, game)); });
}

// ---------------------------------------------------------------- online play

namespace net = kazum::net;

// A link that has gone quiet: once nothing has come for a few seconds the window says so, until
// bytes come again or the link is given up.
std::function<void(bool, bool)> quiet_notice(kazum::sdl::SdlPlatform& platform) {
  return [&platform](bool quiet, bool open) {
    const std::string said = session::quiet_words(quiet, session::Voice::kLine);
    platform.set_standing_notice(quiet ? said : std::string());
    if (quiet || open) say(platform, said);
  };
}

// Waits for a guest on the host's window, with a screen of its own (the run starts afresh once
// the guest is there). False when the window was closed first.
bool wait_for_guest(kazum::sdl::SdlPlatform& platform, net::GuestSeat& seat, std::uint16_t port) {
  kazum::Console waiting(platform.port());
  platform.attach(waiting);
  waiting.set_screen_mode(13);
  waiting.locate(10, 3);
  waiting.set_color(kazum::colour::kYellow);
  waiting.print_line("Waiting for a guest on port " + std::to_string(port));
  waiting.locate(12, 3);
  waiting.set_color(kazum::colour::kLightGrey);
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
  for (const std::string& line : net::join_hints(net::local_addresses(), listener->port()))
    std::fprintf(stderr, "kazum: %s\n", line.c_str());
  net::GuestSeat seat(*listener, kazum::kVersion);
  if (!wait_for_guest(platform, seat, listener->port())) return 0;
  say(platform, "playing online with " + seat.guest()->peer() + " (player 2)");
  session::Plan plan;
  plan.kind = session::Kind::kHost;
  plan.seat = &seat;
  bool told_gone = false;
  plan.on_note = [&](const std::string& note) {
    // The guest's end is the note about it once it has gone; the rest are other connections.
    if (!told_gone && seat.guest_gone() && note.starts_with("the guest ")) {
      told_gone = true;
      warn(platform, note);
    } else {
      say(platform, note);
    }
  };
  plan.on_quiet = quiet_notice(platform);
  // The waits wake when the guest's bytes arrive; once it has gone, when a connection comes in
  // (to be told that the run has begun), which is no hurry where the wait cannot watch it.
  plan.wait_network = [&](kazum::Nanos deadline, const kazum::KeyQueue* keys) {
    net::Link* guest = seat.link();
    const std::intptr_t socket = guest != nullptr ? guest->wait_handle() : -1;
    if (socket >= 0) {
      platform.wait_network(deadline, socket, keys);
    } else {
      platform.wait_network(deadline, listener->wait_handle(), keys, net::kLookEvery);
    }
  };
  // The host's keys move player 1 only while the guest plays (the port decides each key as the
  // game reads it); once it has gone, the keyboard plays both players again.
  session::Run run(platform.port(), std::move(plan));
  return run_in_window(platform, run);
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
  // The link's own limit bounds this: a connection within 5 s. A host that is not there is
  // told without a window.
  while (link.connecting() && !link.closed()) {
    link.poll(std::chrono::milliseconds(20));
    link.pump(now());
  }
  if (link.closed()) {
    std::fprintf(stderr, "kazum: %s\n", link.why().c_str());
    return 1;
  }
  kazum::sdl::SdlPlatform platform;
  if (const std::string failure = platform.open(command.options); !failure.empty()) {
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());
    link.close("the guest could not open its window");
    return 1;
  }
  // The host accepted: its hello comes within the rest of the 5 s, in the window.
  {
    kazum::Console joining(platform.port());
    platform.attach(joining);
    joining.set_screen_mode(13);
    joining.locate(10, 3);
    joining.set_color(kazum::colour::kYellow);
    joining.print_line("Joining " + link.peer());
    say(platform, "joining " + link.peer());
    try {
      for (;;) {
        link.pump(now());
        if (link.open()) break;
        if (link.closed()) {
          warn(platform, link.why());
          platform.hold_notice();
          return 1;
        }
        joining.delay(std::chrono::milliseconds(20));
      }
    } catch (const kazum::ProgramExit& e) {
      link.close("the guest left");
      return e.code;  // the window closed, or a signal
    }
  }
  say(platform, "playing online with " + link.peer() + " (player 1); you are player 2");
  session::Plan plan;
  plan.kind = session::Kind::kGuest;
  plan.host = &link;
  // The guest's own keys show at once, from a run that predicts them (KAZUM_PREDICT=0: only
  // once the host's events bring them, as a plain replica).
  const char* predict = std::getenv("KAZUM_PREDICT");
  if (predict == nullptr || std::string_view(predict) != "0")
    plan.predict = session::predicting_guest;
  plan.on_quiet = quiet_notice(platform);
  plan.wait_network = [&](kazum::Nanos deadline, const kazum::KeyQueue* keys) {
    platform.wait_network(deadline, link.wait_handle(), keys);
  };
  session::Run run(platform.port(), std::move(plan));
  // The guest's keys leave as the window takes them, not at the port's next look.
  platform.set_key_filter([&](const kazum::Key& k) -> std::optional<kazum::Key> {
    run.guest_key(k);
    return std::nullopt;
  });
  return run_in_window(platform, run);
}

int play(const CommandLine& command, const std::filesystem::path& settings_path,
         const kazum::platform::Settings& settings) {
  std::optional<replay::Recording> rec;
  if (!command.replay_file.empty()) {
    rec = load_recording(command.replay_file);
    if (!rec) return 2;
  }
  RecordFile record;
  if (!command.record_file.empty() && !record.open(command.record_file)) return 2;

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
    // The viewer (replay_viewer.h): the window's keys are its own, its bar the window's notice.
    replay::ReplayViewer viewer(
        *rec, {platform.port(),
               [&](kazum::Nanos deadline, const kazum::KeyQueue& keys) {
                 platform.wait_key_or(deadline, keys);
               },
               [&](const std::string& line) { platform.set_standing_notice(line); },
               [&](const kazum::KeyQueue& keys) {
                 platform.wait_key_or(platform.port().monotonic_now(), keys);
               }});
    platform.set_key_filter([&](const kazum::Key& k) -> std::optional<kazum::Key> {
      viewer.keys().push(k);
      return std::nullopt;
    });
    if (command.from_micros) viewer.open_at(*command.from_micros);
    return platform.run(viewer.console(), [&](kazum::Console&) {
      end_in_window(platform, session::view(viewer, command.replay_file));
    });
  }
  // The computer as player 2 types from within the window's waits.
  session::Plan plan;
  plan.computer = command.options.computer;
  plan.seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  plan.computer_wait = [&platform](kazum::Nanos deadline, const kazum::KeyQueue& keys) {
    platform.wait_key_or(deadline, keys);
  };
  std::optional<replay::FileSink> sink;
  if (!command.record_file.empty()) {
    std::FILE* out = record.begin();
    if (out == nullptr) return 2;
    sink.emplace(out, [&](const std::string& why) { record.write_failed(why); });
    plan.record = &*sink;
  }
  session::Run run(platform.port(), std::move(plan));
  // Against the computer the person's keys of either key set move player 1.
  if (const kazum::platform::ComputerPort* computer = run.computer()) {
    platform.set_key_filter(
        [computer](const kazum::Key& k) { return net::host_key(computer->screen(), k); });
  }
  return run_in_window(platform, run);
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
  command = kazum::platform::parse_command_line(
      argc, argv, {settings.fullscreen, settings.scaling, settings.computer});
  return play(command, settings_path, settings);
}
