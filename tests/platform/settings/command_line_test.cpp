// The desktop program's command line.
#include "platform/settings/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kazum/version.h"

namespace kazum::platform {
namespace {

// Builds the array that main would get, with the program name first because option scanning begins
// at the second entry. The strings are taken by value, so the pointers from data() lead to
// writable storage that lives until parse_command_line returns. With windows_help left false, "/?"
// is an ordinary argument on whatever system runs the tests.
CommandLine parse(std::vector<std::string> args, const StartOptions& defaults = {},
                  bool windows_help = false) {
  args.insert(args.begin(), "kazum");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // argv[argc] is null by the C convention, and args.size() does not count it: one option gives
  // argc 2 and three pointers.
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(args.size()), argv.data(), defaults, windows_help);
}

using Action = CommandLine::Action;

// One command line that must be taken, with the action and the complete options it leads to.
struct Accepted {
  std::vector<std::string> args;
  Action action;
  StartOptions options;
};

TEST(CommandLine, ReadsEveryOptionInItsLongAndShortForms) {
  // Options add up from left to right: "-f" with "--scale=integer" gives {true, kInteger}. In the
  // cluster "-fh" the f still counts, so help comes with fullscreen set. The empty list is a case
  // too: no arguments means run with the defaults.
  const Accepted cases[] = {
      {{}, Action::kRun, {}},
      {{"--help"}, Action::kHelp, {}},
      {{"-h"}, Action::kHelp, {}},
      {{"--version"}, Action::kVersion, {}},
      {{"-V"}, Action::kVersion, {}},
      {{"--fullscreen"}, Action::kRun, {true, Scaling::kSharp}},
      {{"-f"}, Action::kRun, {true, Scaling::kSharp}},
      {{"--scale=integer"}, Action::kRun, {false, Scaling::kInteger}},
      {{"--scale", "integer"}, Action::kRun, {false, Scaling::kInteger}},
      {{"--scale=sharp"}, Action::kRun, {false, Scaling::kSharp}},
      {{"--scale=integer", "--scale=sharp"},
       Action::kRun,
       {false, Scaling::kSharp}},  // the last one wins
      {{"-f", "--scale=integer"}, Action::kRun, {true, Scaling::kInteger}},
      {{"--full"},
       Action::kRun,
       {true, Scaling::kSharp}},  // getopt_long takes unambiguous abbreviations
      {{"-fh"}, Action::kHelp, {true, Scaling::kSharp}},
      {{"--version", "--help"}, Action::kVersion, {}},  // the first of help and version decides
  };
  for (const Accepted& c : cases) {
    const CommandLine got = parse(c.args);
    const std::string shown =
        c.args.empty() ? "(none)" : c.args.front() + (c.args.size() > 1 ? " ..." : "");
    EXPECT_EQ(got.action, c.action) << shown << ": " << got.error;
    EXPECT_EQ(got.options, c.options) << shown;
    EXPECT_TRUE(got.error.empty()) << shown;
  }
}

TEST(CommandLine, RefusesUnknownOptionsBadValuesAndArgumentsWithOneLine) {
  // Whole messages are compared. An unknown option is quoted without its value, and "-fx" names
  // only the letter at fault. A missing value and an empty one differ: "--record" needs a value,
  // "--record=" needs a file name, while "--scale=" reaches the scaling check with ''. The pairs
  // near the end are options that are fine alone and refused together.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unrecognised option '--bogus'"},
      {{"--bogus=1"}, "unrecognised option '--bogus'"},
      {{"-x"}, "unrecognised option '-x'"},
      {{"-fx"}, "unrecognised option '-x'"},
      {{"--scale=blurry"}, "unknown scaling 'blurry' for --scale: use sharp or integer"},
      {{"--scale="}, "unknown scaling '' for --scale: use sharp or integer"},
      {{"--scale"}, "option '--scale' needs a value"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--fullscreen=1"}, "option '--fullscreen' takes no value"},
      {{"arena"}, "unexpected argument 'arena'"},
      {{"--help", "arena"}, "unexpected argument 'arena'"},  // refused even beside --help
      {{"--", "-f"}, "unexpected argument '-f'"},
      {{"--record"}, "option '--record' needs a value"},
      {{"--record="}, "option '--record' needs a file name"},
      {{"--check"}, "--check needs --replay FILE: it checks a recording"},
      {{"--record=a", "--replay=b"}, "--record and --replay cannot be used together"},
      {{"--host=0"}, "bad port '0' for --host: use a number from 1 to 65535"},
      {{"--host=http"}, "bad port 'http' for --host: use a number from 1 to 65535"},
      {{"--host", "--join=a"}, "--host and --join cannot be used together"},
      {{"--host", "--record=a"}, "--record and --replay cannot be used with --host or --join"},
      {{"--join=a", "--replay=b"}, "--record and --replay cannot be used with --host or --join"},
  };
  for (const auto& [args, message] : cases) {
    const CommandLine got = parse(args);
    EXPECT_EQ(got.action, Action::kError) << args.front();
    EXPECT_EQ(got.error, message);
    EXPECT_EQ(got.error.find('\n'), std::string::npos);
  }
}

// "kazum.exe /?" prints the usage as --help does; elsewhere "/?" is an argument like any other.
TEST(CommandLine, SlashQuestionMarkIsHelpOnWindowsOnly) {
  struct Case {
    std::vector<std::string> args;
    bool windows_help;
    Action action;
    StartOptions options;
    std::string error;
  };
  // After "--" the text is an argument even with windows_help set, and a stray argument beside
  // "/?" is refused just as it is beside "--help".
  const Case cases[] = {
      {{"/?"}, true, Action::kHelp, {}, ""},
      {{"-f", "/?"}, true, Action::kHelp, {true, Scaling::kSharp}, ""},
      {{"/?", "--version"}, true, Action::kHelp, {}, ""},  // the first of help and version
      {{"/?", "arena"}, true, Action::kError, {}, "unexpected argument 'arena'"},
      {{"--", "/?"}, true, Action::kError, {}, "unexpected argument '/?'"},
      {{"/?"}, false, Action::kError, {}, "unexpected argument '/?'"},
  };
  for (const Case& c : cases) {
    const CommandLine got = parse(c.args, {}, c.windows_help);
    const std::string shown = c.args.front() + (c.windows_help ? " (Windows)" : "");
    EXPECT_EQ(got.action, c.action) << shown << ": " << got.error;
    // Nothing is asked of the options of a refused line; the {} in those cases is only a filler.
    if (c.action != Action::kError) {
      EXPECT_EQ(got.options, c.options) << shown;
    }
    EXPECT_EQ(got.error, c.error) << shown;
  }
}

TEST(CommandLine, ReadsTheRecordingAndOnlinePlayOptions) {
  EXPECT_EQ(parse({"--record=match.kzr"}).record_file, "match.kzr");
  const CommandLine check = parse({"--replay", "match.kzr", "--check"});
  EXPECT_EQ(check.replay_file, "match.kzr");
  EXPECT_TRUE(check.check);
  // A bare "--host" still gives a port, 21437, so an empty host_port can mean that hosting was not
  // asked for.
  EXPECT_EQ(parse({"--host"}).host_port, std::optional<std::uint16_t>(21437));
  EXPECT_EQ(parse({"--host=5000"}).host_port, std::optional<std::uint16_t>(5000));
  EXPECT_EQ(parse({}).host_port, std::nullopt);
  const CommandLine join = parse({"--join=192.0.2.7:5000"});
  EXPECT_EQ(join.action, Action::kRun) << join.error;
  EXPECT_EQ(join.join, "192.0.2.7:5000");
  // The address is kept as written, brackets and all, with or without a port.
  for (const char* to : {"[::1]:5000", "[2001:db8::7]", "game.example.org:5000", "192.0.2.7"})
    EXPECT_EQ(parse({"--join=" + std::string(to)}).join, to) << to;
  EXPECT_EQ(parse({"--join=[::1"}).error,
            "an IPv6 address is written in brackets: [::1]:PORT for --join");
  EXPECT_EQ(parse({"--join="}).action, Action::kError);
}

// The time is given in seconds and kept in whole microseconds: 42.5 becomes 42'500'000.
TEST(CommandLine, FromOpensTheReplayViewerAtAMoment) {
  EXPECT_EQ(parse({"--replay=m.kzr", "--from=42.5"}).from_micros,
            std::optional<std::int64_t>(42'500'000));
  // Zero is a real moment, the start, and must stay distinct from no --from at all. The order of
  // --from and --replay does not matter.
  EXPECT_EQ(parse({"--from", "0", "--replay", "m.kzr"}).from_micros,
            std::optional<std::int64_t>(0));
  EXPECT_FALSE(parse({"--replay=m.kzr"}).from_micros);
  const std::string bad = "' for --from: use the seconds from the recording's start, such as 42.5";
  // strtod would take "nan" and "1e9" whole, so accepting whatever such a function reads is not
  // enough here.
  for (const char* value : {"-1", "abc", "1s", "", "nan", "1e9"}) {
    EXPECT_EQ(parse({"--replay=m.kzr", "--from=" + std::string(value)}).error,
              "bad time '" + std::string(value) + bad)
        << value;
  }
  // One message serves both wrong uses: no recording to open, and a recording that is checked
  // rather than shown.
  const std::string alone =
      "--from needs --replay FILE without --check: it opens the replay's viewer there";
  EXPECT_EQ(parse({"--from=3"}).error, alone);
  EXPECT_EQ(parse({"--replay=m.kzr", "--check", "--from=3"}).error, alone);
}

TEST(CommandLine, ScansAfreshOnEveryCall) {
  // The getopt family keeps its position in global variables, so a scan cut short by an error
  // could make the next one begin in the middle. The failing call must therefore come first here;
  // the two after it have to start from their own first argument.
  ASSERT_EQ(parse({"-x"}).action, Action::kError);
  EXPECT_EQ(parse({"-f"}).options, (StartOptions{true, Scaling::kSharp}));
  EXPECT_EQ(parse({}).action, Action::kRun);
}

TEST(CommandLine, SetupKeysAsksForTheKeySetupScreen) {
  EXPECT_TRUE(parse({"--setup-keys"}).setup_keys);
  EXPECT_TRUE(parse({"-f", "--setup-keys", "--scale=integer"}).setup_keys);
  EXPECT_FALSE(parse({"-f"}).setup_keys);
  EXPECT_EQ(parse({"--setup-keys=yes"}).error, "option '--setup-keys' takes no value");
}

TEST(CommandLine, AnnounceSaysTheScreensOnStandardOutput) {
  EXPECT_TRUE(parse({"--announce"}).options.announce);
  EXPECT_TRUE(parse({"-f", "--announce", "--cpu"}).options.announce);
  EXPECT_FALSE(parse({"-f"}).options.announce);
  EXPECT_EQ(parse({"--announce=yes"}).error, "option '--announce' takes no value");
}

TEST(CommandLine, TheSavedSettingsStartTheOptionsAndTheCommandLineWins) {
  // The saved options are the starting point and an argument changes just its own field. From
  // {true, kInteger}, "--scale=sharp" leaves fullscreen on and gives {true, kSharp}; from {false,
  // kInteger}, "-f" keeps the integer scaling.
  const StartOptions saved{true, Scaling::kInteger};
  EXPECT_EQ(parse({}, saved).options, saved);
  EXPECT_EQ(parse({"--scale=sharp"}, saved).options, (StartOptions{true, Scaling::kSharp}));
  EXPECT_EQ(parse({"--scale=integer"}, {}).options, (StartOptions{false, Scaling::kInteger}));
  EXPECT_EQ(parse({"-f"}, {false, Scaling::kInteger}).options,
            (StartOptions{true, Scaling::kInteger}));
}

TEST(CommandLine, VersionAndUsageTexts) {
  EXPECT_EQ(version_text(), std::string("kazum ") + kVersion + "\n");
  EXPECT_NE(std::string(kVersion).find('.'), std::string::npos);  // MAJOR.MINOR from the project
  const std::string usage = usage_text();
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(usage.rfind("Usage: kazum [OPTION]...\n", 0), 0u);
  for (const char* option : {"--fullscreen", "--scale=MODE", "--setup-keys", "--announce", "--help",
                             "--version", "sharp", "integer", "Alt+S", "settings.ini"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace kazum::platform

namespace kazum::platform {
namespace {

TEST(CommandLine, CpuChoosesTheComputersLevelAndIsRefusedOnline) {
  struct Case {
    std::vector<std::string> args;
    int saved;  // the level kept in the settings
    int level;  // the run's
  };
  // Level 0 is off. A bare "--cpu" means level 2, and an explicit level or "off" beats the saved
  // one. Hosting and replaying drop a saved level without complaint (2 becomes 0), while recording
  // keeps it. "--cpu=off" beside "--host" is accepted, since it asks for no computer player.
  const Case cases[] = {
      {{"--cpu"}, 0, 2},
      {{"--cpu=1"}, 0, 1},
      {{"--cpu=3"}, 0, 3},
      {{"--cpu=off"}, 3, 0},
      {{}, 3, 3},
      {{"--cpu=1"}, 3, 1},
      {{"--host"}, 2, 0},
      {{"--replay=r.kzr"}, 2, 0},
      {{"--record=r.kzr"}, 2, 2},
      {{"--cpu=off", "--host"}, 2, 0},
  };
  for (const Case& c : cases) {
    StartOptions saved;
    saved.computer = c.saved;
    const CommandLine got = parse(c.args, saved);
    ASSERT_EQ(got.action, CommandLine::Action::kRun) << testing::PrintToString(c.args);
    EXPECT_EQ(got.options.computer, c.level) << testing::PrintToString(c.args);
  }
  // A level asked for on the command line conflicts with online play and is an error, unlike the
  // saved level in the "--host" case above, which simply gives way.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--cpu", "--host"},
                                                                {"--join=192.0.2.7", "--cpu=3"}}) {
    const CommandLine got = parse(args);
    EXPECT_EQ(got.action, CommandLine::Action::kError);
    EXPECT_TRUE(got.error_alone);
    EXPECT_EQ(got.error,
              "--cpu cannot be used with --host or --join: online, a person plays player 2");
  }
  EXPECT_EQ(parse({"--cpu=4"}).error, "unknown level '4' for --cpu: use 1, 2, 3 or off");
}

}  // namespace
}  // namespace kazum::platform
