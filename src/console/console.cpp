#include "console/console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "console/bit_cast.h"
#include "console/glyphs.h"
#include "console/line_editor.h"
#include "console/number_format.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;

// put_block pacing: 5000 copies of the melt take about 2.5 s, so every pass can be seen.
constexpr Nanos kPacePerBlockCopy = 500us;
// A copy that comes this long after the previous one returned follows other work of the game (a
// key wait, a delay): its pacing starts afresh. Closer copies keep to their deadlines and catch
// up however late the port woke, so a slow frame never stretches the melt.
constexpr Nanos kPaceRestartGap = 20ms;
// The error stop's pause before it takes its key.
constexpr Nanos kErrorStopPause = 500ms;

constexpr char kIllegalFunctionCall[] = "Illegal function call";

// Each glyph row's 8 bits spread to 8 bytes of 0xFF or 0x00, in memory order left to right.
constexpr std::array<std::uint64_t, 256> kBitsToBytes = [] {
  std::array<std::uint64_t, 256> t{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::array<unsigned char, 8> bytes{};
    for (unsigned x = 0; x < 8; ++x) bytes[x] = (bits & (0x80u >> x)) ? 0xFF : 0x00;
    t[bits] = kazum::bit_cast<std::uint64_t>(bytes);
  }
  return t;
}();

// Marks the game thread as waiting for as long as it lives.
class QuietScope {
 public:
  explicit QuietScope(std::function<void()> leave) : leave_(std::move(leave)) {}
  ~QuietScope() { leave_(); }
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  std::function<void()> leave_;
};

}  // namespace

Console::Console(ConsolePort& port) : port_(port) {
  std::lock_guard lock(mutex_);
  set_mode_locked(DisplayMode::kText);
  color_ = 7;
}

// ---------------------------------------------------------------- internals

void Console::check_quit_locked() const {
  if (quit_requested()) throw_quit();
}

void Console::throw_quit() const { throw ProgramExit{quit_code_.load(std::memory_order_acquire)}; }

void Console::set_mode_locked(DisplayMode mode) {
  mode_ = mode;
  const ModeGeometry& g = geometry(mode);
  pixels_.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height), 0);
  palette_ = default_palette(mode);
  color_ = 15;
  row_ = 1;
  column_ = 1;
  touch_locked();
}

void Console::clear_locked() {
  std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
  row_ = 1;
  column_ = 1;
  touch_locked();
}

void Console::paint_cell_locked(int row, int column, std::uint8_t code, int color) {
  const ModeGeometry& g = geo_locked();
  const auto ink = static_cast<std::uint8_t>(color);
  const int x0 = 8 * (column - 1);
  const int y0 = g.cell_height * (row - 1);
  const std::uint64_t ink8 = ink * 0x0101010101010101ull;
  for (int y = 0; y < g.cell_height; ++y) {
    const std::uint64_t line = kBitsToBytes[glyph_row(g.cell_height, code, y)] & ink8;
    std::memcpy(&pixels_[static_cast<std::size_t>((y0 + y) * g.width + x0)], &line, 8);
  }
  touch_locked();
}

void Console::scroll_locked() {
  const ModeGeometry& g = geo_locked();
  const auto row_bytes =
      static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.cell_height);
  const auto area_rows = static_cast<std::size_t>(g.scroll_bottom);
  std::memmove(pixels_.data(), pixels_.data() + row_bytes, row_bytes * (area_rows - 1));
  std::memset(pixels_.data() + row_bytes * (area_rows - 1), 0, row_bytes);
  touch_locked();
}

void Console::newline_locked() {
  const ModeGeometry& g = geo_locked();
  column_ = 1;
  if (row_ >= g.scroll_bottom) {
    scroll_locked();
    row_ = g.scroll_bottom;
  } else {
    ++row_;
  }
}

void Console::draw_glyph_locked(std::uint8_t code) {
  if (column_ > geo_locked().columns) newline_locked();
  paint_cell_locked(row_, column_, code, color_);
  ++column_;
}

void Console::write_code_locked(std::uint8_t code) {
  const ModeGeometry& g = geo_locked();
  const bool in_area_below_top = row_ > 1 && row_ <= g.scroll_bottom;
  const bool in_area_above_bottom = row_ < g.scroll_bottom;
  switch (code) {
    case 7: port_.beep(); return;
    case 9: do { draw_glyph_locked(' ');
      } while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13: newline_locked(); return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12: clear_locked(); return;
    case 28:  // cursor right
      if (column_ < g.columns) {
        ++column_;
      } else if (in_area_above_bottom) {
        ++row_;
        column_ = 1;
      }
      return;
    case 29:  // cursor left
      if (column_ > 1) {
        --column_;
      } else if (in_area_below_top) {
        --row_;
        column_ = g.columns;
      }
      return;
    case 30:  // cursor up
      if (in_area_below_top) --row_;
      return;
    case 31:  // cursor down
      if (in_area_above_bottom) ++row_;
      return;
    default: draw_glyph_locked(code);
  }
}

void Console::print_locked(std::string_view text, bool fit_rule) {
  if (text.empty()) return;
  const int remaining = geo_locked().columns - column_ + 1;
  if (fit_rule && column_ > 1 && static_cast<long long>(text.size()) > remaining) newline_locked();
  for (char c : text) write_code_locked(static_cast<std::uint8_t>(c));
}

void Console::xor_cell_locked(int row, int column, bool lower_part, int color) {
  const ModeGeometry& g = geo_locked();
  const auto ink = static_cast<std::uint8_t>(color);
  const int x0 = 8 * (column - 1);
  const int y0 = g.cell_height * (row - 1);
  for (int y = 0; y < g.cell_height; ++y) {
    std::uint8_t mask = 0xFF;
    if (lower_part) {
      // Insert mode shows the lower half: pixel rows 4..7 of an 8-row cell, the ▄ glyph's
      // pixels of a 16-row cell.
      mask = g.cell_height == 8 ? (y >= 4 ? 0xFF : 0x00) : glyph_row(16, 220, y);
    }
    std::uint8_t* out = &pixels_[static_cast<std::size_t>((y0 + y) * g.width + x0)];
    for (int x = 0; x < 8; ++x) {
      if (mask & (0x80u >> x)) out[x] = static_cast<std::uint8_t>(out[x] ^ ink);
    }
  }
  touch_locked();
}

void Console::enter_quiet() {
  bool changed;
  {
    std::lock_guard lock(mutex_);
    quiet_ = true;
    changed = generation_ != noticed_generation_;
    noticed_generation_ = generation_;
  }
  if (changed) port_.display_quiet();
}

void Console::leave_quiet() {
  std::lock_guard lock(mutex_);
  quiet_ = false;
}

// ---------------------------------------------------------------- screen and text

void Console::set_screen_mode(int mode) {
  std::unique_lock lock(mutex_);
  check_quit_locked();
  if (mode != 12 && mode != 13) {
    lock.unlock();
    error_stop(kIllegalFunctionCall, "set_screen_mode");
  }
  const auto m = static_cast<DisplayMode>(mode);
  if (m == mode_) return;
  set_mode_locked(m);
}

void Console::clear_screen() {
  std::lock_guard lock(mutex_);
  check_quit_locked();
  clear_locked();
}

void Console::locate(int row, int column) {
  std::unique_lock lock(mutex_);
  check_quit_locked();
  const ModeGeometry& g = geo_locked();
  if (row < 1 || row > g.rows || column < 1 || column > g.columns) {
    lock.unlock();
    error_stop(kIllegalFunctionCall, "locate");
  }
  row_ = row;
  column_ = column;
}

void Console::set_color(int color) {
  std::unique_lock lock(mutex_);
  check_quit_locked();
  if (color < 0 || color > geo_locked().max_color) {
    lock.unlock();
    error_stop(kIllegalFunctionCall, "set_color");
  }
  color_ = color;
}

void Console::print_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  check_quit_locked();
  print_locked(text, true);
}

void Console::print_line(std::string_view text) {
  std::lock_guard lock(mutex_);
  check_quit_locked();
  print_locked(text, true);
  newline_locked();
}

void Console::print_integer(std::int16_t value) {
  std::lock_guard lock(mutex_);
  check_quit_locked();
  print_locked(integer_text(value), true);
}

void Console::print_number(float value) {
  std::lock_guard lock(mutex_);
  check_quit_locked();
  print_locked(number_text(value), true);
  newline_locked();
}

void Console::end_program() {
  {
    std::lock_guard lock(mutex_);
    set_mode_locked(DisplayMode::kText);
    color_ = 7;
  }
  throw ProgramExit{0};
}

void Console::error_stop(std::string_view message, std::string_view location) {
  {
    std::lock_guard lock(mutex_);
    if (column_ != 1) newline_locked();
    // Readable whatever colour the game had selected (colour 0 would hide it).
    color_ = 15;
    std::string line(message);
    line += " in ";
    line += location;
    print_locked(line, true);
    newline_locked();
  }
  finish_error_stop();
}

void Console::finish_error_stop() {
  {
    std::lock_guard lock(mutex_);
    if (column_ != 1) newline_locked();
    print_locked("Hit any key to return to system", true);
  }
  delay(kErrorStopPause);
  keys_.clear();
  (void)wait_key();
  {
    std::lock_guard lock(mutex_);
    set_mode_locked(DisplayMode::kText);
    color_ = 7;
  }
  throw ProgramExit{0};
}

// ---------------------------------------------------------------- keyboard

void Console::wait_key_available() {
  for (;;) {
    if (quit_requested()) throw_quit();
    if (!keys_.empty()) return;
    QuietScope scope([this] { leave_quiet(); });  // first, so a throwing notice still ends it
    enter_quiet();
    port_.key_starved(keys_);
    if (keys_.empty()) keys_.wait_nonempty();
  }
}

std::string Console::poll_key() {
  if (quit_requested()) throw_quit();
  while (auto k = keys_.pop()) {
    switch (k->kind) {
      case Key::Kind::kBreak:
        continue;  // poll_key carries on as if the break key had not been there
      case Key::Kind::kChar: return std::string(1, static_cast<char>(k->code));
      case Key::Kind::kExtended: return std::string{'\0', static_cast<char>(k->code)};
    }
  }
  return {};
}

float Console::input_number(std::string_view prompt) {
  LineEditor editor;
  for (;;) {
    {
      LineView view(*this);
      check_quit_locked();
      editor.start(view, prompt);
    }
    LineEditor::Action action = LineEditor::Action::kEdit;
    while (action == LineEditor::Action::kEdit) {
      const Key key = next_edit_key(editor);
      LineView view(*this);
      action = editor.act(view, key);
    }
    if (action == LineEditor::Action::kBreak) {
      {
        LineView view(*this);
        editor.write_break(view);
      }
      finish_error_stop();
    }
    LineView view(*this);
    if (const std::optional<float> value = editor.finish(view)) return *value;
  }
}

Key Console::next_edit_key(LineEditor& editor) {
  LineEditor::CursorMark mark;
  {
    LineView view(*this);
    mark = editor.show_cursor(view);
  }
  auto hide = [&] {
    LineView view(*this);
    LineEditor::hide_cursor(view, mark);
  };
  try {
    wait_key_available();
  } catch (...) {
    hide();
    throw;
  }
  hide();
  return *keys_.pop();  // only this thread takes keys, so the one seen is still there
}

void Console::LineView::move_cursor(int row, int column) {
  const ModeGeometry& g = geometry();
  con_.row_ = std::clamp(row, 1, g.rows);
  con_.column_ = std::clamp(column, 1, g.columns + 1);
}

std::string Console::wait_key() {
  wait_key_available();
  const Key k = *keys_.pop();  // only this thread takes keys, so the one seen is still there
  return std::string(1, k.kind == Key::Kind::kChar ? static_cast<char>(k.code) : '\0');
}

// ---------------------------------------------------------------- clock and random numbers

float Console::timer_seconds() {
  if (quit_requested()) throw_quit();
  const TimeOfDay t = port_.local_time();
  const int hundredths = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  // Both operands are exact in binary32 and the division rounds once, to the nearest.
  return static_cast<float>(hundredths) / 100.0f;
}

void Console::reseed_random(double x) { random_.reseed(x); }

float Console::random_unit() { return random_.next_unit(); }

std::uint32_t Console::random_seed() const { return random_.seed(); }

// ---------------------------------------------------------------- pixel blocks

namespace {

[[maybe_unused]] void store_byte(std::span<std::uint16_t> words, std::size_t index,
                                 std::uint8_t value) {
  std::uint16_t& w = words[index / 2];
  if (index % 2 == 0) {
    w = static_cast<std::uint16_t>((w & 0xFF00u) | value);
  } else {
    w = static_cast<std::uint16_t>((w & 0x00FFu) | (value << 8));
  }
}

std::uint8_t load_byte(std::span<const std::uint16_t> words, std::size_t index) {
  const std::uint16_t w = words[index / 2];
  return static_cast<std::uint8_t>(index % 2 == 0 ? (w & 0xFFu) : (w >> 8));
}

}  // namespace

void Console::get_block(int x1, int y1, int x2, int y2, std::span<std::uint16_t> buffer) {
  std::unique_lock lock(mutex_);
  check_quit_locked();
  const ModeGeometry& g = geo_locked();
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  const int right = std::max(x1, x2);
  const int bottom = std::max(y1, y2);
  // Widened before subtracting: corners from a clamped wild operand must not overflow.
  const long long w = static_cast<long long>(right) - left + 1;
  const long long h = static_cast<long long>(bottom) - top + 1;
  const bool inside = left >= 0 && top >= 0 && right < g.width && bottom < g.height;
  if (!inside || static_cast<long long>(buffer.size()) * 2 < 4 + w * h) {
    lock.unlock();
    error_stop(kIllegalFunctionCall, "get_block");
  }
  buffer[0] = static_cast<std::uint16_t>(8 * w);
  buffer[1] = static_cast<std::uint16_t>(h);
  std::size_t out = 4;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* row = &pixels_[static_cast<std::size_t>(y * g.width + left)];
    if constexpr (std::endian::native == std::endian::little) {
      // The words' bytes lie in memory in the buffer's own order: copy the row as it is.
      std::memcpy(reinterpret_cast<unsigned char*>(buffer.data()) + out, row,
                  static_cast<std::size_t>(w));
      out += static_cast<std::size_t>(w);
    } else {
      for (long long x = 0; x < w; ++x) store_byte(buffer, out++, row[x]);
    }
  }
}

void Console::put_block(int x, int y, std::span<const std::uint16_t> buffer, int action) {
  {
    std::unique_lock lock(mutex_);
    check_quit_locked();
    const ModeGeometry& g = geo_locked();
    const long long w = buffer.size() >= 1 ? buffer[0] / 8 : 0;
    const long long h = buffer.size() >= 2 ? buffer[1] : 0;
    const bool header_ok =
        buffer.size() >= 2 && static_cast<long long>(buffer.size()) * 2 >= 4 + w * h;
    // A block of no pixels has no lower-right pixel on the screen: it stops like one past it.
    const bool inside =
        w > 0 && h > 0 && x >= 0 && y >= 0 && x + w - 1 < g.width && y + h - 1 < g.height;
    if (!header_ok || !inside || action < 0 || action > 4) {
      lock.unlock();
      error_stop(kIllegalFunctionCall, "put_block");
    }
    std::size_t in = 4;
    for (long long r = 0; r < h; ++r) {
      std::uint8_t* row = &pixels_[static_cast<std::size_t>((y + r) * g.width + x)];
      if (action == 3 && std::endian::native == std::endian::little) {
        std::memcpy(row, reinterpret_cast<const unsigned char*>(buffer.data()) + in,
                    static_cast<std::size_t>(w));
        in += static_cast<std::size_t>(w);
        continue;
      }
      for (long long c = 0; c < w; ++c) {
        const std::uint8_t b = load_byte(buffer, in++);
        std::uint8_t& s = row[c];
        switch (action) {
          case 0: s = static_cast<std::uint8_t>(b | s); break;
          case 1: s = static_cast<std::uint8_t>(b & s); break;
          case 2: s = static_cast<std::uint8_t>(~b); break;
          case 3: s = b; break;
          default: s = static_cast<std::uint8_t>(b ^ s); break;
        }
      }
    }
    touch_locked();
  }
  if (!port_.pace_block_copies()) return;
  // Paced against a deadline, so a sleep that runs long is made up by the next ones.
  const Nanos now = port_.monotonic_now();
  if (now > pace_returned_at_ + kPaceRestartGap) pace_deadline_ = now;
  pace_deadline_ += kPacePerBlockCopy;
  if (pace_deadline_ > now) {
    QuietScope scope([this] { leave_quiet(); });
    enter_quiet();
    port_.sleep_until(pace_deadline_);
  }
  pace_returned_at_ = port_.monotonic_now();
  if (quit_requested()) throw_quit();
}

// ---------------------------------------------------------------- delays

void Console::delay(Nanos duration) {
  if (quit_requested()) throw_quit();
  if (duration > Nanos(0)) {
    QuietScope scope([this] { leave_quiet(); });
    enter_quiet();
    port_.sleep_until(port_.monotonic_now() + duration);
  }
  if (quit_requested()) throw_quit();
}

// ---------------------------------------------------------------- presenting side

void Console::request_quit(int exit_code) {
  quit_code_.store(exit_code, std::memory_order_release);
  quit_requested_.store(true, std::memory_order_release);
  keys_.interrupt();
  port_.interrupt();
}

std::uint64_t Console::copy_frame(Frame& out) const {
  std::lock_guard lock(mutex_);
  const ModeGeometry& g = geometry(mode_);
  out.mode = mode_;
  out.width = g.width;
  out.height = g.height;
  out.pixels.assign(pixels_.begin(), pixels_.end());
  out.palette = palette_;
  out.generation = generation_;
  return generation_;
}

std::uint64_t Console::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool Console::is_quiet() const {
  std::lock_guard lock(mutex_);
  return quiet_;
}

// ---------------------------------------------------------------- inspection

DisplayMode Console::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

int Console::cursor_row() const {
  std::lock_guard lock(mutex_);
  return row_;
}

int Console::cursor_column() const {
  std::lock_guard lock(mutex_);
  return column_;
}

int Console::color() const {
  std::lock_guard lock(mutex_);
  return color_;
}

std::uint8_t Console::pixel(int x, int y) const {
  std::lock_guard lock(mutex_);
  const ModeGeometry& g = geometry(mode_);
  if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
  return pixels_[static_cast<std::size_t>(y * g.width + x)];
}

}  // namespace kazum
