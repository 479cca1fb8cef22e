/*
 * Reads and writes the player's settings as a small text of sections and "name = value" lines, and
 * keeps that text in a file of the user's. On the way in, load_settings reads the bytes and
 * parse_settings hands them line by line to a Parser, which fills a Settings and turns what it
 * cannot use into warnings instead of failing. On the way out, format_settings builds the whole
 * text anew and save_settings writes it to a temporary file that then replaces the old one. Since
 * only the Settings are written, a save drops a player's own remarks and unknown lines. The names
 * the parser accepts and the ones format_settings writes must stay the same.
 */
#include "platform/settings/settings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include "platform/input/computer_player.h"
#include "platform/input/key_map.h"
#include "platform/input/key_names.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kazum::platform {
namespace {

// Indexed by the value of FightAction, so the order must follow that enum. The names are also the
// keys in the file: renaming one makes the lines already saved under it unknown.
constexpr std::array<std::string_view, kFightActions> kActionNames = {
    "player1_left", "player1_right", "player1_punch", "player1_kick",
    "player2_left", "player2_right", "player2_punch", "player2_kick",
};

// Lines not understood beyond this many are counted, not told one by one.
constexpr std::size_t kMaxToldWarnings = 8;

// kNone holds before the first header and kUnknown after a header that was not understood. Neither
// takes settings, but only kNone warns about the lines in it.
enum class Section { kNone, kDisplay, kFightKeys, kGame, kUnknown };

std::string_view trim(std::string_view s) {
  // Lines are cut at '\n' alone, so '\r' counts as blank: a file with Windows line ends then reads
  // the same as one without.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A name from the text, safe to print: printable ASCII only, and not too long.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (s.size() > 40) out += "...";
  return out;
}

// Capitals are not accepted: "Yes" gives nullopt and so a warning. format_settings writes "yes"
// and "no".
std::optional<bool> yes_no(std::string_view v) {
  if (v == "yes" || v == "true" || v == "1") return true;
  if (v == "no" || v == "false" || v == "0") return false;
  return std::nullopt;
}

std::optional<int> side(std::string_view v) {
  // Five digits at most keep n at 99999 or less, so the sum below cannot overflow; the real limit
  // is tested after it. Leading zeros pass: "00640" is 640.
  if (v.empty() || v.size() > 5) return std::nullopt;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxWindowSide) return std::nullopt;
  return n;
}

// Each half is trimmed before it is read, so "1280 x 960" is accepted. The cut is at the first
// 'x': "1x2x3" leaves "2x3" as the height, which side() refuses.
std::optional<Size> window_size(std::string_view v) {
  const auto x = v.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = side(trim(v.substr(0, x)));
  const auto h = side(trim(v.substr(x + 1)));
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

// The state carried from line to line while one text is read: line() sets `section` at a header,
// and the settings after it go to that section's method. Another text needs a new Parser, or it
// would start in the last section of the one before.
struct Parser {
  ParsedSettings out;
  Section section = Section::kNone;

  void warn(int line, std::string message) { out.warnings.push_back({line, std::move(message)}); }

  void display(int line, std::string_view key, std::string_view value) {
    // A field is assigned only once its value is understood, so a bad value leaves it as it was.
    // When a setting is repeated, the last line that can be read wins.
    Settings& s = out.settings;
    if (key == "scaling") {
      if (value == "sharp") {
        s.scaling = Scaling::kSharp;
      } else if (value == "integer") {
        s.scaling = Scaling::kInteger;
      } else {
        warn(line, "scaling '" + shown(value) + "' is neither sharp nor integer");
      }
    } else if (key == "fullscreen") {
      if (const auto b = yes_no(value)) {
        s.fullscreen = *b;
      } else {
        warn(line, "fullscreen '" + shown(value) + "' is neither yes nor no");
      }
    } else if (key == "window") {
      if (const auto size = window_size(value)) {
        s.window = *size;
      } else {
        warn(line, "window '" + shown(value) + "' is not a size such as 1280x960 (1 to " +
                       std::to_string(kMaxWindowSide) + " each way)");
      }
    } else {
      warn(line, "unknown setting '" + shown(key) + "' in [display]");
    }
  }

  void fight_key(int line, std::string_view key, std::string_view value) {
    // Ends at kFightActions when no name matches, which is one past the last valid index and must
    // not reach keys[action].
    std::size_t action = 0;
    while (action < kFightActions && kActionNames[action] != key) ++action;
    if (action == kFightActions) {
      warn(line, "unknown setting '" + shown(key) + "' in [fight keys]");
      return;
    }
    auto& keys = out.settings.fight_keys;
    if (value == "default") {
      // 0 stands for the action's default key; format_settings writes it back as "default".
      keys[action] = 0;
      return;
    }
    const std::optional<std::uint16_t> usage = usage_of_code(value);
    // Escape is refused like a name that is not known. Unlike in display(), a bad value here
    // resets the action, so a key from an earlier line for it does not survive.
    if (!usage || *usage == hid::kEscape) {
      keys[action] = 0;
      warn(line, "'" + shown(value) + "' is not a key that can be bound (KeyA, ArrowLeft, ...)");
      return;
    }
    // The line that comes first keeps the key: after "player1_left = KeyA", a "player2_left =
    // KeyA" puts player2_left back to 0. The action itself is left out of the comparison, so
    // repeating its own line is no clash.
    for (std::size_t other = 0; other < kFightActions; ++other) {
      if (other != action && keys[other] == *usage) {
        keys[action] = 0;
        warn(line,
             std::string(value) + " is bound already, to " + std::string(kActionNames[other]));
        return;
      }
    }
    keys[action] = *usage;
  }

  void game(int line, std::string_view key, std::string_view value) {
    if (key != "cpu") {
      warn(line, "unknown setting '" + shown(key) + "' in [game]");
      return;
    }
    // The same reader as for --cpu, so the file and the command line accept the same words.
    if (const std::optional<int> level = parse_computer_level(value)) {
      out.settings.computer = *level;
    } else {
      warn(line, "cpu '" + shown(value) + "' is none of off, 1, 2 and 3");
    }
  }

  void line(int number, std::string_view text) {
    text = trim(text);
    // A remark needs a line of its own: in "scaling = sharp # note" the value is "sharp # note",
    // which is not understood.
    if (text.empty() || text.front() == '#' || text.front() == ';') return;
    if (text.front() == '[') {
      if (text.back() != ']') {
        warn(number, "a section's name must end with ']'");
        // Leaving the old section in force would read the lines that follow as settings of the
        // section before.
        section = Section::kUnknown;
        return;
      }
      // A lone "[" was turned away above, since its last character is not ']'. The text therefore
      // has at least two characters here and size() - 2 cannot wrap round. "[]" gives an empty
      // name, which is an unknown section.
      const std::string_view name = trim(text.substr(1, text.size() - 2));
      if (name == "display") {
        section = Section::kDisplay;
      } else if (name == "fight keys") {
        section = Section::kFightKeys;
      } else if (name == "game") {
        section = Section::kGame;
      } else {
        section = Section::kUnknown;
        warn(number, "unknown section [" + shown(name) + "]: its lines are skipped");
      }
      return;
    }
    // The first '=' divides the line; any further ones belong to the value.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) {
      warn(number, "not a setting (name = value)");
      return;
    }
    const std::string_view key = trim(text.substr(0, eq));
    const std::string_view value = trim(text.substr(eq + 1));
    switch (section) {
      case Section::kDisplay: display(number, key, value); return;
      case Section::kFightKeys: fight_key(number, key, value); return;
      case Section::kGame: game(number, key, value); return;
      case Section::kUnknown: return;  // told once, at its header
      case Section::kNone: warn(number, "setting '" + shown(key) + "' outside a section"); return;
    }
  }
};

std::string error_text(const std::error_code& e) { return e.message(); }

// Where the settings file's header sends a reader: Windows has no manual pages, and its zip
// has the README.txt.
#ifdef _WIN32
constexpr const char* kSettingsHelp = "README.txt beside kazum.exe";
#else
constexpr const char* kSettingsHelp = "kazum(6)";
#endif

// Why nothing is kept when settings_file() names no file.
#ifdef _WIN32
constexpr const char* kNoSettingsFolder = "APPDATA names no folder to keep them in";
#else
constexpr const char* kNoSettingsFolder =
    "neither XDG_CONFIG_HOME nor HOME names a folder to keep them in";
#endif

// Names already taken are passed over; this many in a row means something else is wrong.
constexpr int kTemporaryNameTries = 100;

// "settings.ini.<16 hex digits>.tmp" beside `file`: the digits from the process, a count and the
// system's random source, so that two games, or two saves of one, almost never pick the same.
std::filesystem::path temporary_name(const std::filesystem::path& file) {
  static std::atomic<std::uint64_t> count{0};
  // Drawn once per process, at the first save. Two draws of 32 bits fill the 64.
  static const std::uint64_t seed = [] {
    std::random_device random;
    return (std::uint64_t{random()} << 32) ^ random();
  }();
#ifdef _WIN32
  const std::uint64_t process = GetCurrentProcessId();
#else
  const std::uint64_t process = static_cast<std::uint64_t>(::getpid());
#endif
  // Within one process, two counts cannot give the same digits: multiplying by an odd number
  // modulo 2^64 is one to one, and so is the xor with the shifted value below. The seed and the
  // process number set different processes apart.
  std::uint64_t mix = seed ^ (process << 40) ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15u);
  mix ^= mix >> 31;
  // Sixteen digits and the closing NUL. %016llx pads with zeros, so the name has the same length
  // each time.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(mix));
  // += on a path adds no separator, so the temporary file lies in the same folder as `file`. The
  // final rename needs that: it cannot cross to another file system.
  std::filesystem::path tmp = file;
  tmp += std::string(".") + digits + ".tmp";
  return tmp;
}

}  // namespace

// The view points into the constant table and stays valid for the whole run. The index is not
// checked, so `a` must be a real action.
std::string_view fight_action_name(FightAction a) {
  return kActionNames[static_cast<std::size_t>(a)];
}

ParsedSettings parse_settings(std::string_view text) {
  Parser p;
  if (text.size() > kMaxSettingsBytes) {
    p.warn(0, "longer than " + std::to_string(kMaxSettingsBytes) + " bytes: not read");
    return std::move(p.out);
  }
  // Left in place, the mark would cling to the first line, and a "[display]" there would no longer
  // begin with '['.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    const auto nl = text.find('\n');
    const std::string_view one = text.substr(0, nl);
    // Each round takes at least one character off a text that is not empty, so the loop ends.
    // Without a '\n' the rest of the text is the last line; a '\n' at the very end does not count
    // as one more empty line.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // The line is skipped but has been counted, so the numbers in later warnings still match the
    // file.
    if (one.find('\0') != std::string_view::npos) {
      p.warn(number, "not text (a NUL byte)");
      continue;
    }
    p.line(number, one);
    if (text.empty()) break;
  }
  return std::move(p.out);
}

std::string format_settings(const Settings& s) {
  std::string out = std::string("# kazum's settings, written by the game when one changes (see ") +
                    kSettingsHelp + ").\n[display]\n";
  out += "scaling = ";
  out += s.scaling == Scaling::kInteger ? "integer" : "sharp";
  out += "\nfullscreen = ";
  out += s.fullscreen ? "yes" : "no";
  out += "\n";
  // A size with a side of 0 or less is left out, because side() would refuse it when the file is
  // read again.
  if (s.window.w > 0 && s.window.h > 0) {
    out += "window = " + std::to_string(s.window.w) + "x" + std::to_string(s.window.h) + "\n";
  }
  out += "\n[fight keys]\n";
  for (std::size_t a = 0; a < kFightActions; ++a) {
    // A key that code_of_usage has no name for is written as "default", so it comes back as 0.
    const std::optional<std::string> code =
        s.fight_keys[a] != 0 ? code_of_usage(s.fight_keys[a]) : std::nullopt;
    out += std::string(kActionNames[a]) + " = " + (code ? *code : std::string("default")) + "\n";
  }
  // Level 0 is written by leaving the section out, so on the next read the field keeps the value
  // that Settings starts with.
  if (s.computer != 0) out += "\n[game]\ncpu = " + std::to_string(s.computer) + "\n";
  return out;
}

// ---------------------------------------------------------------- the desktop's file

std::filesystem::path settings_file() {
  namespace fs = std::filesystem;
#ifdef _WIN32
  // Read as wide characters, so that a folder name with letters outside the system's code page
  // survives.
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  if (appdata == nullptr || *appdata == L'\0') return {};
  return fs::path(appdata) / "kazum" / "settings.ini";
#else
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts; an empty or relative value is passed over in favour of HOME.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "kazum" / "settings.ini";
  const char* home = std::getenv("HOME");
  // The empty path means there is nowhere to keep settings: load_settings then finds no file and
  // save_settings returns kNoSettingsFolder.
  if (home == nullptr || home[0] == '\0') return {};
  return fs::path(home) / ".config" / "kazum" / "settings.ini";
#endif
}

// Always comes back with usable settings: trouble is told through `warn`, and what could be read
// is kept beside it.
Settings load_settings(const std::filesystem::path& file,
                       const std::function<void(const std::string&)>& warn) {
  namespace fs = std::filesystem;
  const std::string name = file.string();
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (!fs::exists(st)) return {};  // no file yet: the defaults, silently
  // POSIX systems let a folder be opened for reading and fail only at the read, so it is caught
  // here, with a message of its own.
  if (fs::is_directory(st)) {
    warn(name + ": is a folder, not a settings file; using the defaults");
    return {};
  }
  std::ifstream in(file, std::ios::binary);
#ifdef _WIN32
  // While another game renames its save over the file, Windows refuses to open it for a moment
  // (access denied): it is tried again for a while.
  for (int attempt = 0; attempt < 50 && !in && errno == EACCES; ++attempt) {
    // Fifty tries of 10 ms: about half a second at most before the error is told.
    Sleep(10);
    in.clear();
    in.open(file, std::ios::binary);
  }
#endif
  if (!in) {
    warn(name + ": cannot be read (" + std::strerror(errno) + "); using the defaults");
    return {};
  }
  std::string text;
  char buf[4096];
  // The last piece is usually shorter than the buffer: read() then reports failure, though
  // gcount() still holds its bytes. A file of 5000 bytes comes as 4096 and then 904.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    // One piece past the limit is enough for parse_settings to refuse the text, so a huge file is
    // not read to its end.
    if (text.size() > kMaxSettingsBytes) break;
  }
  // Tests bad() and not fail(), which the short read at the end of an ordinary file sets too.
  if (in.bad()) {
    warn(name + ": cannot be read; using the defaults");
    return {};
  }
  ParsedSettings parsed = parse_settings(text);
  for (std::size_t i = 0; i < parsed.warnings.size() && i < kMaxToldWarnings; ++i) {
    const SettingsWarning& w = parsed.warnings[i];
    warn(name + (w.line > 0 ? ":" + std::to_string(w.line) : std::string()) + ": " + w.message +
         "; the default is used");
  }
  // With 11 warnings, eight are told and this line says "3 more".
  if (parsed.warnings.size() > kMaxToldWarnings) {
    warn(name + ": " + std::to_string(parsed.warnings.size() - kMaxToldWarnings) +
         " more lines not understood");
  }
  return parsed.settings;
}

// Returns an empty string on success, otherwise the reason in words. Up to the final rename the
// old file is untouched, so a save that fails on the way leaves the earlier settings as they were.
std::string save_settings(const std::filesystem::path& file, const Settings& s) {
  namespace fs = std::filesystem;
  if (file.empty()) return kNoSettingsFolder;
  std::error_code ec;
  if (file.has_parent_path()) {
    // A folder that exists already is no error here: `ec` stays clear.
    fs::create_directories(file.parent_path(), ec);
    if (ec) return "cannot make " + file.parent_path().string() + ": " + error_text(ec);
  }
  const std::string text = format_settings(s);
  // The temporary file has a name of its own, made new for this save, so that another game
  // saving at the same moment never writes into it, and a link planted beside the file is
  // never followed: a name that exists already is passed over, whatever it is.
  fs::path tmp;
#ifdef _WIN32
  HANDLE out = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTemporaryNameTries && out == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = temporary_name(file);
    out = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Only a name already taken is worth another try; any other error, such as a folder that may
    // not be written to, would come back each time.
    if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (out == INVALID_HANDLE_VALUE)
    return "cannot write " + tmp.string() + " (error " + std::to_string(GetLastError()) + ")";
  DWORD written = 0;
  const bool wrote =
      WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
      written == text.size() && FlushFileBuffers(out) != 0;
  // Kept before CloseHandle and DeleteFileW, which may set an error of their own.
  const DWORD write_error = GetLastError();
  // Must come before the delete and the move: the file was opened with no sharing, so both would
  // be refused while the handle is open.
  CloseHandle(out);
  if (!wrote) {
    DeleteFileW(tmp.c_str());
    return "cannot write " + tmp.string() + " (error " + std::to_string(write_error) + ")";
  }
  // Replacing fails while another program holds the old file open (another game reading it at
  // its start): that lasts a moment, so it is tried again for a while.
  DWORD move_error = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(tmp.c_str(), file.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
      return {};
    move_error = GetLastError();
    // Another error will not pass by waiting, so it ends the tries at once. With the waits of 10
    // ms, fifty tries take about half a second.
    if (move_error != ERROR_ACCESS_DENIED && move_error != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  DeleteFileW(tmp.c_str());
  return "cannot replace " + file.string() + " (error " + std::to_string(move_error) + ")";
#else
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryNameTries && fd < 0; ++attempt) {
    tmp = temporary_name(file);
    // With O_CREAT, O_EXCL makes open fail with EEXIST on any name that exists, a link included.
    // Mode 0644, less the umask, lets the owner write and others read.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return "cannot write " + tmp.string() + ": " + std::strerror(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take only part of what it is given, so each round goes on from `done`. A signal
    // that comes before anything is written gives EINTR, and the same piece is tried again.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is made before close and unlink, which may change errno. A result of 0 sets no
      // errno and counts as a failure, so the loop cannot turn for ever.
      const std::string why = n < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      ::unlink(tmp.c_str());
      return "cannot write " + tmp.string() + ": " + why;
    }
    done += static_cast<std::size_t>(n);
  }
  // On the disk before the rename makes it the file: a crash then leaves the old or the new.
  const bool synced = ::fsync(fd) == 0;
  // close() below may overwrite errno, so the reason of a failed fsync is kept here.
  const int sync_errno = errno;
  // close() stands first in the test so that it runs even when the sync failed, and the descriptor
  // is not leaked. Its own error counts as well, as some file systems report a failed write only
  // then.
  if (::close(fd) != 0 || !synced) {
    const std::string why = std::strerror(synced ? errno : sync_errno);
    ::unlink(tmp.c_str());
    return "cannot write " + tmp.string() + ": " + why;
  }
  // rename() puts the new file in the old one's place in a single step, so another game that reads
  // at this moment gets the whole old text or the whole new one.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "cannot replace " + file.string() + ": " + why;
  }
  return {};
#endif
}

}  // namespace kazum::platform
