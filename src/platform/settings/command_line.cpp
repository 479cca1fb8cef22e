/*
 * Turns the words of argv into a CommandLine by way of getopt_long, and holds the usage and
 * version texts. The parse has two stages: the scan takes the options in turn, where a value that
 * cannot be read ends it at once with an error, and once the scan is through come the rules on
 * which options may stand together. A request for help or the version skips those rules, but not
 * the errors of the scan. The result starts from the caller's defaults, so an option that is not
 * given leaves the saved setting in place. Nothing is printed here: an error goes back as text in
 * the result.
 */
#include "platform/settings/command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "kazum/version.h"
#include "platform/input/computer_player.h"
#include "platform/net/net_transport.h"

namespace kazum::platform {
namespace {

// Options without a short letter. They start at 1000, above the character codes, so the switch on
// getopt_long's answer cannot take one for 'h', ':' or '?'.
enum : int {
  kScaleOption = 1000,
  kRecordOption,
  kReplayOption,
  kCheckOption,
  kSetupKeysOption,
  kHostOption,
  kJoinOption,
  kCpuOption,
  kAnnounceOption,
  kFromOption,
};

// The null third field makes getopt_long return the fourth one instead of storing it. An
// optional_argument takes its value only after '=': in "--cpu 3" the 3 is a word of its own and
// ends as an unexpected argument. The row of nulls ends the table, which is passed without a
// count.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"fullscreen", no_argument, nullptr, 'f'},
    {"scale", required_argument, nullptr, kScaleOption},
    {"record", required_argument, nullptr, kRecordOption},
    {"replay", required_argument, nullptr, kReplayOption},
    {"check", no_argument, nullptr, kCheckOption},
    {"from", required_argument, nullptr, kFromOption},
    {"host", optional_argument, nullptr, kHostOption},
    {"join", required_argument, nullptr, kJoinOption},
    {"setup-keys", no_argument, nullptr, kSetupKeysOption},
    {"cpu", optional_argument, nullptr, kCpuOption},
    {"announce", no_argument, nullptr, kAnnounceOption},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes a missing value its own case (':'), told apart from an unknown option.
constexpr char kShortOptions[] = ":hVf";

// Starts from a fresh CommandLine, so the options gathered before the error are dropped, the
// defaults among them.
CommandLine failed(std::string message) {
  CommandLine c;
  c.action = CommandLine::Action::kError;
  c.error = std::move(message);
  return c;
}

// The option as it was written, without any "=value".
std::string written(const char* arg) {
  // "--record=" gives "--record", so a message names the option without repeating its value. A
  // null word reads as an empty one.
  std::string_view s = arg != nullptr ? arg : "";
  if (const auto eq = s.find('='); eq != std::string_view::npos) s = s.substr(0, eq);
  return std::string(s);
}

}  // namespace

CommandLine parse_command_line(int argc, char* argv[], const StartOptions& defaults,
                               bool windows_help) {
  // getopt_long reorders the words it is given: it gets a copy of the array, with every "/?"
  // before a "--" turned into -h when asked to.
  static char help[] = "-h";
  // Only the pointers are copied; the texts are still the caller's. The null added at the end
  // closes the array as main's own does.
  std::vector<char*> words(argv, argv + argc);
  words.push_back(nullptr);
  // Starts at 1 to leave the program's name alone. After "--" a "/?" stays a plain word, so "kazum
  // -- /?" is refused as an unexpected argument.
  for (int i = 1; windows_help && i < argc && std::strcmp(words[i], "--") != 0; ++i) {
    if (std::strcmp(words[i], "/?") == 0) words[i] = help;
  }
  // The scan, the lookup of the option's word and the check for left-over words must read this
  // same array, because optind counts in its reordered sequence.
  argv = words.data();
  optind = 0;  // a fresh scan, internal state included (glibc, musl and mingw-w64 alike)
  opterr = 0;  // the messages are ours: one line, then the usage
  CommandLine result;
  result.options = defaults;
  bool cpu_given = false;  // --cpu with a level on this command line, not from the settings
  for (;;) {
    const int prev = optind;
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    // The word the option came in: getopt_long has stepped past it, unless more short options
    // follow in the same word.
    const char* word = argv[optind > prev ? optind - 1 : prev];
    switch (c) {
      case 'h':
        // The first of -h and -V wins: in "-V -h" the action is kVersion already and stays so. The
        // scan goes on, so a bad option further along still turns the request into an error.
        if (result.action == CommandLine::Action::kRun) result.action = CommandLine::Action::kHelp;
        break;
      case 'V':
        if (result.action == CommandLine::Action::kRun)
          result.action = CommandLine::Action::kVersion;
        break;
      case 'f': result.options.fullscreen = true; break;
      case kScaleOption:
        // optarg is not null here: a required value that is missing comes back as ':' instead.
        if (std::strcmp(optarg, "sharp") == 0) {
          result.options.scaling = Scaling::kSharp;
        } else if (std::strcmp(optarg, "integer") == 0) {
          result.options.scaling = Scaling::kInteger;
        } else {
          return failed("unknown scaling '" + std::string(optarg) +
                        "' for --scale: use sharp or integer");
        }
        break;
      case kRecordOption:
      case kReplayOption:
        // getopt_long accepts "--record=" as a value that happens to be empty. It is refused
        // because an empty record_file or replay_file means "not given" in the checks after the
        // scan.
        if (*optarg == '\0') return failed("option '" + written(word) + "' needs a file name");
        (c == kRecordOption ? result.record_file : result.replay_file) = optarg;
        break;
      case kCheckOption: result.check = true; break;
      case kFromOption: {
        // Seconds, with a fraction if wanted; at most a day, so the microseconds stay in range.
        char* end = nullptr;
        const double seconds = std::strtod(optarg, &end);
        // strtod stops at the first character it cannot use, so "42.5s" leaves `end` at the 's'
        // and is refused. The test is written as !(seconds >= 0.0) because strtod also reads
        // "nan", for which every comparison is false; "inf" falls to the upper limit.
        if (*optarg == '\0' || end == nullptr || *end != '\0' || !(seconds >= 0.0) ||
            seconds > 86400.0) {
          return failed("bad time '" + std::string(optarg) +
                        "' for --from: use the seconds from the recording's start, such as 42.5");
        }
        // "42.5" becomes 42500000. A time of 0 also fills the optional, so --from=0 counts as
        // given in the checks below.
        result.from_micros = static_cast<std::int64_t>(seconds * 1e6);
        break;
      }
      case kHostOption: {
        // Set first, so that a bare --host keeps it. "--host=" is not bare: its empty value is not
        // null and goes to parse_port.
        result.host_port = net::kDefaultPort;
        if (optarg == nullptr) break;
        const std::optional<std::uint16_t> port = net::parse_port(optarg);
        if (!port) {
          return failed("bad port '" + std::string(optarg) +
                        "' for --host: use a number from 1 to 65535");
        }
        result.host_port = *port;
        break;
      }
      case kJoinOption: {
        std::string why;
        // The endpoint is parsed only to check it and the result is dropped; result.join keeps the
        // text as written, so whoever connects has to parse it again.
        if (!net::parse_endpoint(optarg, why)) return failed(why + " for --join");
        result.join = optarg;
        break;
      }
      case kSetupKeysOption: result.setup_keys = true; break;
      case kAnnounceOption: result.options.announce = true; break;
      case kCpuOption: {
        // A bare --cpu is level 2. The error below can come only from a written value, so optarg
        // is not null there.
        const std::optional<int> level =
            optarg == nullptr ? std::optional<int>(2) : parse_computer_level(optarg);
        if (!level) {
          return failed("unknown level '" + std::string(optarg) +
                        "' for --cpu: use 1, 2, 3 or off");
        }
        result.options.computer = *level;
        // Follows the last --cpu given: a level of 0 clears it again, so switching the computer
        // off goes together with --host or --join.
        cpu_given = *level != 0;
        break;
      }
      case ':': return failed("option '" + written(word) + "' needs a value");
      default:  // '?'
        // getopt_long takes shortened names when they fit one option. "--re" fits both --record
        // and --replay, so it comes here with optopt 0 and is reported as unrecognised.
        if (word != nullptr && std::strncmp(word, "--", 2) == 0) {
          // A known long option given a value it does not take sets optopt to its letter.
          if (optopt != 0) return failed("option '" + written(word) + "' takes no value");
          return failed("unrecognised option '" + written(word) + "'");
        }
        // Names the letter and not the word, which may hold several: "-fx" is reported as '-x'.
        return failed(std::string("unrecognised option '-") + static_cast<char>(optopt) + "'");
    }
  }
  // Checked before the action, so "--help extra" is an error and not the help.
  if (optind < argc) return failed("unexpected argument '" + std::string(argv[optind]) + "'");
  // "--help --check" without a replay therefore shows the help instead of the complaint below.
  if (result.action != CommandLine::Action::kRun) return result;
  if (result.check && result.replay_file.empty())
    return failed("--check needs --replay FILE: it checks a recording");
  if (result.from_micros && (result.replay_file.empty() || result.check))
    return failed("--from needs --replay FILE without --check: it opens the replay's viewer there");
  if (!result.record_file.empty() && !result.replay_file.empty())
    return failed("--record and --replay cannot be used together");
  if (result.host_port && !result.join.empty())
    return failed("--host and --join cannot be used together");
  if ((result.host_port || !result.join.empty()) &&
      (!result.replay_file.empty() || !result.record_file.empty()))
    return failed("--record and --replay cannot be used with --host or --join");
  // Only a level from this command line is refused; one from the defaults is set to 0 below. With
  // --replay even a level given here is dropped in that quiet way.
  if (cpu_given && (result.host_port || !result.join.empty())) {
    CommandLine refused =
        failed("--cpu cannot be used with --host or --join: online, a person plays player 2");
    refused.error_alone = true;
    return refused;
  }
  // Online the guest is player 2, and a replay plays what was recorded: a level kept in the
  // settings does not apply.
  if (result.host_port || !result.join.empty() || !result.replay_file.empty())
    result.options.computer = 0;
  return result;
}

// Nothing ties this text to kLongOptions or net::kDefaultPort: a new option, or another default
// port or level, has to be written here too. The last paragraph depends on the platform, and each
// branch ends the return statement with a semicolon of its own.
std::string usage_text() {
  return "Usage: kazum [OPTION]...\n"
         "KAZUM 2.0!, a fighting game for two players on one keyboard.\n"
         "\n"
         "  -f, --fullscreen   start in full screen (Alt+Enter switches while playing)\n"
         "      --scale=MODE   how the screen is enlarged to the window (Alt+S switches while "
         "playing):\n"
         "                       sharp    whole pixels, then a smooth fit to the window (the "
         "default)\n"
         "                       integer  every pixel the same whole number of screen pixels,\n"
         "                                black borders around\n"
         "      --record=FILE  play as usual and record the run into FILE\n"
         "      --replay=FILE  play a recording back in the window at its pace, with the\n"
         "                       viewer's keys (the game gets none; Escape or closing the\n"
         "                       window ends it)\n"
         "      --from=SECONDS with --replay: open the replay paused at that moment; Space\n"
         "                       plays and pauses, Left/Right seek 5 s, Page Up/Down 30 s,\n"
         "                       Home/End the start and the end, Up/Down the speed, '.'\n"
         "                       one key read while paused, Escape leaves\n"
         "      --check        with --replay: no window, as fast as possible; compare every\n"
         "                       screen with the recording (exit 0: all match, 1: they\n"
         "                       differ, 2: the file cannot be used)\n"
         "      --setup-keys   set the eight fight keys first (each player's walk left, walk\n"
         "                     right, punch and kick), then play; Escape keeps the rest\n"
         "      --host[=PORT]  play online as player 1: wait for a guest on PORT (21437 by\n"
         "                       default, every address of this machine), then play\n"
         "      --join=HOST[:PORT]  play online as player 2 with the host at HOST (its port\n"
         "                       21437 by default): a name, an IPv4 address, or an IPv6\n"
         "                       address in brackets ([2001:db8::2]:21437)\n"
         "      --cpu[=LEVEL]  play alone: the computer plays player 2 at LEVEL 1 (easy), 2\n"
         "                       (normal, the default) or 3 (hard); both key sets move\n"
         "                       player 1; --cpu=off plays two people for this run\n"
         "      --announce     say each screen in words, a line on the standard output once\n"
         "                       it settles, for a terminal's screen reader\n"
         "  -h, --help         print this help and exit\n"
         "  -V, --version      print the version and exit\n"
         "\n"
#ifdef _WIN32
         "Kept between runs, in %APPDATA%\\kazum\\settings.ini: the scaling, full screen,\n"
         "the window's size and the fight keys; [game] cpu = off|1|2|3 starts every run\n"
         "against the computer. Options given here win for their run and are not kept.\n";
#else
         "Kept between runs, in $XDG_CONFIG_HOME/kazum/settings.ini (~/.config/kazum/\n"
         "when XDG_CONFIG_HOME is unset): the scaling, full screen, the window's size and\n"
         "the fight keys; [game] cpu = off|1|2|3 starts every run against the computer.\n"
         "Options given here win for their run and are not kept.\n";
#endif
}

std::string version_text() { return std::string("kazum ") + kVersion + "\n"; }

}  // namespace kazum::platform
