/*
 * Checks the settings first as text and then as a file. The text tests give parse_settings whole
 * strings, or what format_settings wrote, and look at the settings and numbered warnings that come
 * back. The file tests work in a temporary folder of their own, where save_settings returns an
 * empty string for success or else a reason, and load_settings hands its warnings to a callback
 * that collects them. Bad input costs the setting it concerns and gives a warning, while loading
 * goes on. The rest covers where the file lives, steered through environment variables, and the
 * names of keys.
 */
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/input/key_map.h"
#include "platform/input/key_names.h"

namespace kazum::platform {
namespace {

namespace fs = std::filesystem;

// Default settings with some fight keys replaced. The action's enum value is the index into
// fight_keys, so the order of FightAction and of that array must agree.
Settings bound(std::initializer_list<std::pair<FightAction, std::uint16_t>> keys) {
  Settings s;
  for (auto [a, usage] : keys) s.fight_keys[static_cast<std::size_t>(a)] = usage;
  return s;
}

TEST(SettingsText, WhatIsWrittenReadsBackTheSame) {
  // A field missing from the written text would come back as its default, so the first round trip
  // uses other values than the defaults; the second shows that the defaults themselves read back
  // without a warning.
  Settings s;
  s.scaling = Scaling::kInteger;
  s.fullscreen = true;
  s.window = {1280, 960};
  s.fight_keys = {hid::kA,    hid::kA + 3, hid::kA + 5, hid::kA + 6,
                  hid::kLeft, hid::kKp0,   hid::kF12,   hid::kSpace};
  const ParsedSettings back = parse_settings(format_settings(s));
  EXPECT_EQ(back.settings, s);
  EXPECT_TRUE(back.warnings.empty());
  const ParsedSettings defaults = parse_settings(format_settings(Settings{}));
  EXPECT_EQ(defaults.settings, Settings{});
  EXPECT_TRUE(defaults.warnings.empty());
}

TEST(SettingsText, ReadsWhatPeopleWrite) {
  // A hand-edited file may begin with a UTF-8 byte order mark, mix line endings, put spaces around
  // names and values or inside the brackets, and hold blank lines and comments with ';' or '#'.
  // None of this may cost a warning.
  const ParsedSettings p = parse_settings(
      "\xEF\xBB\xBF; edited by hand\r\n"
      "[ display ]\r\n"
      "  scaling=integer   \r\n"
      "\r\n"
      "window = 800 x 600\r\n"
      "[fight keys]\n"
      "# player 2 on the letters\n"
      "player2_left = KeyJ\n"
      "player2_kick = Numpad1\n");
  // The text after << is evaluated only when the check fails, and then there is a warning for
  // front() to return.
  EXPECT_TRUE(p.warnings.empty()) << p.warnings.front().message;
  Settings want = bound({{FightAction::kP2Left, hid::kA + 9}, {FightAction::kP2Kick, hid::kKp1}});
  want.scaling = Scaling::kInteger;
  want.window = {800, 600};
  EXPECT_EQ(p.settings, want);
}

// Each bad line leaves its setting at the default, says which line, and the rest still counts.
struct BadLine {
  // A view carries its length, so the line with a NUL inside arrives whole, where a plain C string
  // would end at "scal". That entry therefore gives its length itself: 4 letters, the NUL and 11
  // more characters make 16.
  std::string_view line;
  const char* says;  // a part of the warning
};

constexpr BadLine kBadLines[] = {
    {"scaling = blurry", "scaling 'blurry' is neither sharp nor integer"},
    {"fullscreen = perhaps", "neither yes nor no"},
    {"window = 0x480", "not a size"},
    {"window = 99999x480", "not a size"},
    {"window = 640x", "not a size"},
    {"window = -640x480", "not a size"},
    {"volume = 11", "unknown setting 'volume' in [display]"},
    {"just words", "not a setting"},
    {"[sound]", "unknown section [sound]"},
    {"[display", "must end with ']'"},
    {"player1_kick = Space", "unknown setting 'player1_kick' in [display]"},
    {std::string_view("scal\0ing = sharp", 16), "NUL"},
};

TEST(SettingsText, EveryBadLineIsToldByNumberAndTheRestKept) {
  for (const BadLine& bad : kBadLines) {
    const std::string line(bad.line);
    // The bad line is the third, between two good ones: the setting before it must survive and the
    // one after it must still be read.
    const std::string text = "[display]\nfullscreen = yes\n" + line + "\nscaling = integer\n";
    const ParsedSettings p = parse_settings(text);
    ASSERT_EQ(p.warnings.size(), 1u) << line;
    EXPECT_EQ(p.warnings[0].line, 3) << line;
    EXPECT_NE(p.warnings[0].message.find(bad.says), std::string::npos)
        << line << ": " << p.warnings[0].message;
    EXPECT_TRUE(p.settings.fullscreen) << line;
    // After "[sound]" or "[display" there is no known section, so "scaling = integer" is passed
    // over without a warning of its own; the count of one above depends on that.
    if (line.rfind("[", 0) != 0) {
      EXPECT_EQ(p.settings.scaling, Scaling::kInteger) << line;
    } else {
      // Lines of a section that is not understood are skipped with it.
      EXPECT_EQ(p.settings.scaling, Scaling::kSharp) << line;
    }
    EXPECT_EQ(p.settings.window, (Size{})) << line;
  }
}

TEST(SettingsText, FightKeysMustBeKeysAndEachOnlyOnce) {
  const ParsedSettings p = parse_settings(
      "[fight keys]\n"
      "player1_left = KeyQ\n"
      "player1_right = KeyQ\n"    // taken by player1_left
      "player1_punch = Escape\n"  // Escape belongs to the key-setup screen and the game
      "player1_kick = Fn\n"       // no such key
      "player2_left = default\n"
      "player2_punch = Numpad0\n");
  EXPECT_EQ(p.settings,
            bound({{FightAction::kP1Left, hid::kA + 16}, {FightAction::kP2Punch, hid::kKp0}}));
  ASSERT_EQ(p.warnings.size(), 3u);
  EXPECT_EQ(p.warnings[0], (SettingsWarning{3, "KeyQ is bound already, to player1_left"}));
  EXPECT_EQ(p.warnings[1].line, 4);
  EXPECT_EQ(p.warnings[2].line, 5);
}

TEST(SettingsText, AnyBytesGiveSettingsAndNeverMore) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(18);
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 600, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    if (round % 2 == 0) text = "[display]\n" + text;
    const ParsedSettings p = parse_settings(text);
    for (const SettingsWarning& w : p.warnings) {
      EXPECT_GE(w.line, 1);
      // Warnings can quote the input, so whatever bytes came in, only printable ASCII, 0x20 to
      // 0x7E, may come out.
      for (char c : w.message) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "unprintable in a warning";
    }
    EXPECT_TRUE(p.settings.window == Size{} ||
                (p.settings.window.w >= 1 && p.settings.window.w <= kMaxWindowSide));
  }
  const ParsedSettings huge = parse_settings(std::string(kMaxSettingsBytes + 1, '#'));
  ASSERT_EQ(huge.warnings.size(), 1u);
  EXPECT_EQ(huge.warnings[0].line, 0);
}

// ---------------------------------------------------------------- the file

class SettingsFile : public testing::Test {
 protected:
  // The test's name is part of the folder's, so different tests do not share one. Members are
  // initialised in the order they are declared and file is built from dir, so dir must stay first.
  fs::path dir =
      fs::temp_directory_path() /
      ("kazum-settings-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "kazum" / "settings.ini";
  std::vector<std::string> warnings;
  std::function<void(const std::string&)> warn = [this](const std::string& w) {
    warnings.push_back(w);
  };

  // Clears what an interrupted run may have left. The folder is not made here, because some tests
  // need it to be absent.
  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override { fs::remove_all(dir); }
  static std::string whole_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it
    // before the test loads the file.
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST_F(SettingsFile, NoFileGivesTheDefaultsSilently) {
  EXPECT_EQ(load_settings(file, warn), Settings{});
  EXPECT_TRUE(warnings.empty());
}

TEST_F(SettingsFile, SavedIsLoadedAndTheFolderIsMade) {
  Settings s;
  s.scaling = Scaling::kInteger;
  s.window = {700, 500};
  ASSERT_EQ(save_settings(file, s), "");
  EXPECT_EQ(load_settings(file, warn), s);
  s.fullscreen = true;
  ASSERT_EQ(save_settings(file, s), "");  // over the old one
  EXPECT_EQ(load_settings(file, warn), s);
  EXPECT_TRUE(warnings.empty());
  // Nothing is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFile, WarningsNameTheFileAndLine) {
  write("[display]\nscaling = integer\nwindow = big\n");
  Settings want;
  want.scaling = Scaling::kInteger;
  EXPECT_EQ(load_settings(file, warn), want);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind(file.string() + ":3: window 'big'", 0), 0u) << warnings[0];
}

TEST_F(SettingsFile, ManyBadLinesAreCountedNotAllTold) {
  std::string text;
  // Fifty bad lines give nine warnings: eight told one by one and a last one that counts the other
  // 42.
  for (int i = 0; i < 50; ++i) text += "nonsense\n";
  write(text);
  EXPECT_EQ(load_settings(file, warn), Settings{});
  ASSERT_EQ(warnings.size(), 9u);
  EXPECT_NE(warnings.back().find("42 more lines not understood"), std::string::npos)
      << warnings.back();
}

TEST_F(SettingsFile, AFolderInItsPlaceIsToldAndTheDefaultsUsed) {
  fs::create_directories(file);
  EXPECT_EQ(load_settings(file, warn), Settings{});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is a folder"), std::string::npos);
  EXPECT_NE(save_settings(file, Settings{}), "");  // and saving says it cannot
}

// Two games that save at the same moment, each its own text 150 times, while a third process
// reads the file over and over: every save succeeds, every read is one whole text, and a link
// planted where a temporary file might be written is never followed.
TEST_F(SettingsFile, TwoGamesSavingAtOnceLeaveOneWholeTextAndFollowNoLink) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "one page has no second process (the page keeps its settings in localStorage)";
#endif
  constexpr int kSaves = 150;
  Settings first;
  first.scaling = Scaling::kInteger;
  first.window = {700, 500};
  Settings second = bound({{FightAction::kP1Left, hid::kA}, {FightAction::kP2Kick, hid::kKp0}});
  second.fullscreen = true;
  second.window = {1920, 1440};
  // The reader may get in before either game has saved, so the starting text counts as whole too.
  // It is saved before the forks, which lets the reader treat a failed open as an error: from then
  // on the file must exist at every moment.
  const Settings before;  // what the file holds as they start
  const std::vector<std::string> whole = {format_settings(first), format_settings(second),
                                          format_settings(before)};
  ASSERT_EQ(save_settings(file, before), "");

  // A link where the old code wrote its temporary file, to a file that must stay as it is.
  const fs::path target = dir / "precious.txt";
  std::ofstream(target, std::ios::binary) << "not the settings\n";
  const fs::path planted = fs::path(file.string() + ".new");
  fs::create_symlink(target, planted);

  std::vector<pid_t> games;
  for (const Settings* mine : {&first, &second}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips destructors and the test framework; by returning
    // it would run the rest of the test, and TearDown, a second time. Its failures reach the
    // parent only through the exit code.
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kSaves; ++i) failed += save_settings(file, *mine).empty() ? 0 : 1;
      ::_exit(failed > 0 ? 1 : 0);
    }
    games.push_back(pid);
  }
  int reads = 0, bad_reads = 0, running = 2;
  std::vector<std::string> bad;
  std::vector<int> codes;
  while (running > 0) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++reads;
    // A save that emptied the file and rewrote it in place could show here as an empty or
    // half-written text.
    if (!in.is_open() || std::find(whole.begin(), whole.end(), text) == whole.end()) {
      ++bad_reads;
      if (bad.size() < 3) bad.push_back(in.is_open() ? text : "(could not be opened)");
    }
    for (pid_t& pid : games) {
      int status = 0;
      // WNOHANG returns at once while the child still runs, so the reading is not held up. A
      // finished pid is set to 0 and then skipped, since waitpid with 0 would wait for any child
      // in the process group.
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        // A child killed by a signal gives 128 plus the signal's number, as shells report it, so
        // it cannot pass for a success.
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        pid = 0;
        --running;
      }
    }
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 0})) << "1: a game's save failed";
  EXPECT_EQ(bad_reads, 0) << bad_reads << " of " << reads << " reads were no whole text, first:\n"
                          << bad.front();
  const std::string last = whole_file(file);
  EXPECT_TRUE(last == whole[0] || last == whole[1]) << last;
  EXPECT_EQ(whole_file(target), "not the settings\n");
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_FALSE(fs::is_symlink(file));
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The planted link is the second name. Sorting is needed because directory_iterator promises no
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "settings.ini.new"}));
}

TEST_F(SettingsFile, NoFolderToKeepThemInIsAReasonNamingTheVariables) {
  const std::string why = save_settings(fs::path(), Settings{});
  EXPECT_NE(why.find("XDG_CONFIG_HOME"), std::string::npos) << why;
  EXPECT_NE(why.find("HOME"), std::string::npos) << why;
}

TEST(SettingsPlace, FollowsXdgConfigHomeThenHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies, because the setenv and unsetenv calls below may change or free what getenv pointed to.
  const std::string keep_xdg = old_xdg ? old_xdg : "";
  const std::string keep_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/player", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(settings_file(), fs::path("/tmp/cfg/kazum/settings.ini"));
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  EXPECT_EQ(settings_file(), fs::path("/home/player/.config/kazum/settings.ini"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_file(), fs::path("/home/player/.config/kazum/settings.ini"));
  ::unsetenv("HOME");
  EXPECT_EQ(settings_file(), fs::path());
  // Both variables are unset by now, so one that was absent at the start needs nothing.
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", keep_home.c_str(), 1);
}

TEST(KeyCodes, EveryNamedUsageNamesBack) {
  int named = 0;
  // Values without a name are skipped, so an empty table would pass the loop with nothing checked;
  // the count after it guards against that.
  for (int u = 0; u < 0x100; ++u) {
    const auto code = code_of_usage(static_cast<std::uint16_t>(u));
    if (!code) continue;
    ++named;
    EXPECT_EQ(usage_of_code(*code), u) << *code;
  }
  EXPECT_GT(named, 100);
  EXPECT_EQ(code_of_usage(hid::kKp0), "Numpad0");
  EXPECT_EQ(code_of_usage(hid::k0), "Digit0");
  EXPECT_EQ(code_of_usage(hid::kF12), "F12");
}

}  // namespace
}  // namespace kazum::platform

namespace kazum::platform {
namespace {

TEST(SettingsText, TheComputersLevelUnderGame) {
  EXPECT_EQ(parse_settings("[game]\ncpu = 3\n").settings.computer, 3);
  EXPECT_EQ(parse_settings("[game]\ncpu = off\n").settings.computer, 0);
  const ParsedSettings bad = parse_settings("[game]\ncpu = 4\nlevel = 2\n");
  EXPECT_EQ(bad.settings.computer, 0);
  ASSERT_EQ(bad.warnings.size(), 2u);
  EXPECT_EQ(bad.warnings[0], (SettingsWarning{2, "cpu '4' is none of off, 1, 2 and 3"}));
  EXPECT_EQ(bad.warnings[1], (SettingsWarning{3, "unknown setting 'level' in [game]"}));
  for (int level = 0; level <= 3; ++level) {
    Settings s;
    s.computer = level;
    const ParsedSettings back = parse_settings(format_settings(s));
    EXPECT_EQ(back.settings, s);
    EXPECT_TRUE(back.warnings.empty());
  }
}

}  // namespace
}  // namespace kazum::platform
