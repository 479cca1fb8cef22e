// The settings that stay between runs (the scaling, full screen, the window's size and the fight
// keys players set), as a small INI text: read and written here, kept by each port where it
// keeps things (the desktop in a file, settings_file(); the page in its local storage).
//
//   [display]
//   scaling = integer          sharp or integer
//   fullscreen = no            yes or no
//   window = 1280x960          the window's size (out of full screen)
//   [fight keys]
//   player1_left = KeyA        a physical key by its KeyboardEvent.code name, or "default"
//   [game]
//   cpu = 2                    the computer plays player 2: off, 1 (easy), 2 or 3 (hard)
//
// Reading never fails: a line that cannot be understood leaves what it would have set at its
// default and gives a warning that names the line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/layout.h"
#include "platform/input/fight_action.h"

namespace kazum::platform {

// "player1_left", ...: the action's name in the file.
std::string_view fight_action_name(FightAction a);

struct Settings {
  Scaling scaling = Scaling::kSharp;
  bool fullscreen = false;
  Size window{};  // {0, 0}: the port's own first size
  // The physical key (a USB HID usage) bound to each action; 0: the game's own key.
  std::array<std::uint16_t, kFightActions> fight_keys{};
  int computer = 0;  // the computer's level as player 2, 0 for off
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The largest window a settings text may ask for, on either axis.
inline constexpr int kMaxWindowSide = 16384;
// A text longer than this is not read at all (a settings text is a few hundred bytes).
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

struct SettingsWarning {
  int line = 0;  // 1-based; 0 for the text as a whole
  std::string message;
  friend bool operator==(const SettingsWarning&, const SettingsWarning&) = default;
};

struct ParsedSettings {
  Settings settings;
  std::vector<SettingsWarning> warnings;  // in line order
};

// Reads a settings text. Never throws; any byte string is a text.
ParsedSettings parse_settings(std::string_view text);
// The text that parse_settings reads back as `s`, without warnings.
std::string format_settings(const Settings& s);

// ---- the desktop's file ----

// Where the desktop keeps the file: $XDG_CONFIG_HOME/kazum/settings.ini (an absolute
// XDG_CONFIG_HOME only), else $HOME/.config/kazum/settings.ini; on Windows
// %APPDATA%\kazum\settings.ini. Empty when the environment names no such folder.
std::filesystem::path settings_file();

// Reads the file: no file gives the defaults silently; a file that cannot be read, or lines that
// cannot be understood, give the defaults for what they covered and one line each through
// `warn` ("PATH:LINE: what"), at most a few, then how many more.
Settings load_settings(const std::filesystem::path& file,
                       const std::function<void(const std::string&)>& warn);

// Writes the file atomically (a temporary file of this save's own beside it, renamed over it),
// making its folder if needed; games saving at the same moment leave one of their texts whole.
// Returns why it could not, or an empty string; an empty `file` (settings_file() found no
// folder) is a reason too, naming the variables to set.
std::string save_settings(const std::filesystem::path& file, const Settings& s);

}  // namespace kazum::platform
