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

// A block's bytes are its words' bytes in memory order, low byte first: the copies below rely on
// it (every machine the game is built for is little-endian).
static_assert(std::endian::native == std::endian::little);

using namespace std::chrono_literals;

// put_block pacing: 5000 copies of the melt take about 2.5 s, so every pass can be seen.
constexpr Nanos kPacePerBlockCopy = 500us;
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

// The editing cursor's masks (see xor_cell).
constexpr std::array<std::uint8_t, 16> kWholeCell = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 8> kLowerHalf8 = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kLowerHalfBlock = 220;  // ▄

// The cell_height rows of a code's glyph for cells that tall (8 or 16).
const std::uint8_t* glyph_rows(int cell_height, std::uint8_t code) {
  return cell_height == 8 ? kGlyphs8x8[code].data() : kGlyphs8x16[code].data();
}

// The framebuffer index of a cell's top-left pixel.
std::size_t cell_offset(const ModeGeometry& g, int row, int column) {
  return static_cast<std::size_t>(g.cell_height * (row - 1)) * static_cast<std::size_t>(g.width) +
         8 * static_cast<std::size_t>(column - 1);
}

}  // namespace

Console::Console(ConsolePort& port) : port_(port) {
  set_mode(DisplayMode::kText);
  st_.color = 7;
}

// ---------------------------------------------------------------- internals

void Console::set_mode(DisplayMode mode) {
  st_.mode = mode;
  const ModeGeometry& g = geometry(mode);
  st_.pixels.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height), 0);
  st_.palette = default_palette(mode);
  st_.color = 15;
  st_.row = 1;
  st_.column = 1;
  touch();
}

void Console::clear_display() {
  std::fill(st_.pixels.begin(), st_.pixels.end(), std::uint8_t{0});
  st_.row = 1;
  st_.column = 1;
  touch();
}

void Console::paint_cell(int row, int column, std::uint8_t code, int color) {
  const ModeGeometry& g = geo();
  const std::uint64_t ink8 = static_cast<std::uint8_t>(color) * 0x0101010101010101ull;
  const std::uint8_t* glyph = glyph_rows(g.cell_height, code);
  std::size_t at = cell_offset(g, row, column);
  for (int y = 0; y < g.cell_height; ++y, at += static_cast<std::size_t>(g.width)) {
    const std::uint64_t line = kBitsToBytes[glyph[y]] & ink8;
    std::memcpy(st_.pixels.data() + at, &line, 8);
  }
  touch();
}

void Console::scroll() {
  const ModeGeometry& g = geo();
  const auto row_bytes =
      static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.cell_height);
  const auto area_rows = static_cast<std::size_t>(g.scroll_bottom);
  // A text row at a time: each copy's source, the row below its destination, does not overlap
  // it, so each is a plain copy (memmove is a byte loop in the sanitizers' builds).
  std::uint8_t* const pixels = st_.pixels.data();
  for (std::size_t r = 0; r + 1 < area_rows; ++r) {
    std::memcpy(pixels + r * row_bytes, pixels + (r + 1) * row_bytes, row_bytes);
  }
  std::memset(pixels + row_bytes * (area_rows - 1), 0, row_bytes);
  touch();
}

void Console::newline() {
  const ModeGeometry& g = geo();
  st_.column = 1;
  if (st_.row >= g.scroll_bottom) {
    scroll();
    st_.row = g.scroll_bottom;
  } else {
    ++st_.row;
  }
}

void Console::draw_glyph(std::uint8_t code) {
  if (st_.column > geo().columns) newline();
  paint_cell(st_.row, st_.column, code, st_.color);
  ++st_.column;
}

void Console::write_code(std::uint8_t code) {
  const ModeGeometry& g = geo();
  const bool in_area_below_top = st_.row > 1 && st_.row <= g.scroll_bottom;
  const bool in_area_above_bottom = st_.row < g.scroll_bottom;
  switch (code) {
    case 7: port_.beep(); return;
    case 9: do { draw_glyph(' ');
      } while ((st_.column - 1) % 8 != 0);
      return;
    case 10:
    case 13: newline(); return;
    case 11:
      st_.row = 1;
      st_.column = 1;
      return;
    case 12: clear_display(); return;
    case 28:  // cursor right
      if (st_.column < g.columns) {
        ++st_.column;
      } else if (in_area_above_bottom) {
        ++st_.row;
        st_.column = 1;
      }
      return;
    case 29:  // cursor left
      if (st_.column > 1) {
        --st_.column;
      } else if (in_area_below_top) {
        --st_.row;
        st_.column = g.columns;
      }
      return;
    case 30:  // cursor up
      if (in_area_below_top) --st_.row;
      return;
    case 31:  // cursor down
      if (in_area_above_bottom) ++st_.row;
      return;
    default: draw_glyph(code);
  }
}

void Console::print_codes(std::string_view text, bool fit_rule) {
  if (text.empty()) return;
  const int remaining = geo().columns - st_.column + 1;
  if (fit_rule && st_.column > 1 && static_cast<long long>(text.size()) > remaining) newline();
  for (char c : text) write_code(static_cast<std::uint8_t>(c));
}

void Console::xor_cell(int row, int column, bool lower_part, int color) {
  const ModeGeometry& g = geo();
  const std::uint64_t ink8 = static_cast<std::uint8_t>(color) * 0x0101010101010101ull;
  // The pixels it covers, a row of bits per pixel row: the whole cell, or in insert mode its
  // lower part (pixel rows 4..7 of an 8-row cell, the ▄ glyph's pixels of a 16-row cell).
  const std::uint8_t* mask = !lower_part          ? kWholeCell.data()
                             : g.cell_height == 8 ? kLowerHalf8.data()
                                                  : glyph_rows(16, kLowerHalfBlock);
  std::size_t at = cell_offset(g, row, column);
  for (int y = 0; y < g.cell_height; ++y, at += static_cast<std::size_t>(g.width)) {
    std::uint64_t line;
    std::memcpy(&line, st_.pixels.data() + at, 8);
    line ^= kBitsToBytes[mask[y]] & ink8;
    std::memcpy(st_.pixels.data() + at, &line, 8);
  }
  touch();
}

void Console::tell_screen_reads() {
  if (st_.reads == told_reads_) return;
  told_reads_ = st_.reads;
  port_.screen_reads(st_.reads);
}

void Console::set_screen_reads(ScreenReads what) {
  st_.reads = what;
  ++st_.screens_begun;
  tell_screen_reads();
}

void Console::enter_quiet() {
  tell_screen_reads();
  if (generation_ == noticed_generation_) return;
  noticed_generation_ = generation_;
  port_.display_quiet();
}

// ---------------------------------------------------------------- screen and text

void Console::set_screen_mode(int mode) {
  if (mode != 12 && mode != 13) {
    error_stop(kIllegalFunctionCall, "set_screen_mode");
  }
  const auto m = static_cast<DisplayMode>(mode);
  if (m == st_.mode) return;
  set_mode(m);
}

void Console::clear_screen() { clear_display(); }

void Console::locate(int row, int column) {
  const ModeGeometry& g = geo();
  if (row < 1 || row > g.rows || column < 1 || column > g.columns) {
    error_stop(kIllegalFunctionCall, "locate");
  }
  st_.row = row;
  st_.column = column;
}

void Console::set_color(int color) {
  if (color < 0 || color > geo().max_color) {
    error_stop(kIllegalFunctionCall, "set_color");
  }
  st_.color = color;
}

void Console::print_text(std::string_view text) { print_codes(text, true); }

void Console::print_line(std::string_view text) {
  print_codes(text, true);
  newline();
}

void Console::print_integer(std::int16_t value) { print_codes(integer_text(value), true); }

void Console::print_number(float value) {
  print_codes(number_text(value), true);
  newline();
}

void Console::end_program() {
  set_mode(DisplayMode::kText);
  st_.color = 7;
  throw ProgramExit{0};
}

void Console::error_stop(std::string_view message, std::string_view location) {
  if (st_.column != 1) newline();
  // Readable whatever colour the game had selected (colour 0 would hide it).
  st_.color = 15;
  std::string line(message);
  line += " in ";
  line += location;
  print_codes(line, true);
  newline();
  finish_error_stop();
}

void Console::finish_error_stop() {
  set_screen_reads(ScreenReads::kAnyKey);
  if (st_.column != 1) newline();
  print_codes("Hit any key to return to system", true);
  delay(kErrorStopPause);
  st_.keys.clear();
  (void)wait_key();
  set_mode(DisplayMode::kText);
  st_.color = 7;
  throw ProgramExit{0};
}

// ---------------------------------------------------------------- keyboard

void Console::wait_key_available() {
  if (!st_.keys.empty()) return;
  st_.pacing = false;
  enter_quiet();
  port_.key_starved(st_.keys);
}

std::string Console::poll_key() {
  port_.before_key_read(KeyRead::kPoll, st_.keys);
  std::optional<Key> k = st_.keys.pop();
  // poll_key carries on as if a break key had not been there.
  while (k && k->kind == Key::Kind::kBreak) k = st_.keys.pop();
  port_.after_key_read(KeyRead::kPoll, k, *this);
  if (!k) return {};
  if (k->kind == Key::Kind::kExtended) return std::string{'\0', static_cast<char>(k->code)};
  return std::string(1, static_cast<char>(k->code));
}

float Console::input_number(std::string_view prompt) {
  LineEditor editor;
  for (;;) {
    LineView view(*this);
    editor.start(view, prompt);
    LineEditor::Action action = LineEditor::Action::kEdit;
    while (action == LineEditor::Action::kEdit) action = editor.act(view, next_edit_key(editor));
    if (action == LineEditor::Action::kBreak) {
      editor.write_break(view);
      finish_error_stop();
    }
    if (const std::optional<float> value = editor.finish(view)) return *value;
  }
}

Key Console::next_edit_key(LineEditor& editor) {
  LineView view(*this);
  port_.before_key_read(KeyRead::kEdit, st_.keys);
  const LineEditor::CursorMark mark = editor.show_cursor(view);
  try {
    wait_key_available();
  } catch (...) {
    LineEditor::hide_cursor(view, mark);
    throw;
  }
  LineEditor::hide_cursor(view, mark);
  const Key k = *st_.keys.pop();  // key_starved returns only with a key waiting
  port_.after_key_read(KeyRead::kEdit, k, *this);
  return k;
}

void Console::LineView::move_cursor(int row, int column) {
  const ModeGeometry& g = geometry();
  con_.st_.row = std::clamp(row, 1, g.rows);
  con_.st_.column = std::clamp(column, 1, g.columns + 1);
}

std::string Console::wait_key() {
  port_.before_key_read(KeyRead::kWait, st_.keys);
  wait_key_available();
  const Key k = *st_.keys.pop();  // key_starved returns only with a key waiting
  port_.after_key_read(KeyRead::kWait, k, *this);
  return std::string(1, k.kind == Key::Kind::kChar ? static_cast<char>(k.code) : '\0');
}

// ---------------------------------------------------------------- clock and random numbers

float Console::timer_seconds() {
  const TimeOfDay t = port_.local_time();
  const int hundredths = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  // Both operands are exact in binary32 and the division rounds once, to the nearest.
  return static_cast<float>(hundredths) / 100.0f;
}

void Console::reseed_random(double x) { st_.random.reseed(x); }

float Console::random_unit() { return st_.random.next_unit(); }

// ---------------------------------------------------------------- pixel blocks

namespace {

std::uint8_t load_byte(std::span<const std::uint16_t> words, std::size_t index) {
  const std::uint16_t w = words[index / 2];
  return static_cast<std::uint8_t>(index % 2 == 0 ? (w & 0xFFu) : (w >> 8));
}

}  // namespace

void Console::get_block(int x1, int y1, int x2, int y2, std::span<std::uint16_t> buffer) {
  const ModeGeometry& g = geo();
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  const int right = std::max(x1, x2);
  const int bottom = std::max(y1, y2);
  // Widened before subtracting: corners from a clamped wild operand must not overflow.
  const long long w = static_cast<long long>(right) - left + 1;
  const long long h = static_cast<long long>(bottom) - top + 1;
  const bool inside = left >= 0 && top >= 0 && right < g.width && bottom < g.height;
  if (!inside || static_cast<long long>(buffer.size()) * 2 < 4 + w * h) {
    error_stop(kIllegalFunctionCall, "get_block");
  }
  buffer[0] = static_cast<std::uint16_t>(8 * w);
  buffer[1] = static_cast<std::uint16_t>(h);
  std::size_t out = 4;
  for (int y = top; y <= bottom; ++y) {
    // The words' bytes lie in memory in the buffer's own order: copy the row as it is.
    const std::uint8_t* row = &st_.pixels[static_cast<std::size_t>(y * g.width + left)];
    std::memcpy(reinterpret_cast<unsigned char*>(buffer.data()) + out, row,
                static_cast<std::size_t>(w));
    out += static_cast<std::size_t>(w);
  }
}

void Console::put_block(int x, int y, std::span<const std::uint16_t> buffer, int action) {
  const ModeGeometry& g = geo();
  const long long w = buffer.size() >= 1 ? buffer[0] / 8 : 0;
  const long long h = buffer.size() >= 2 ? buffer[1] : 0;
  const bool header_ok =
      buffer.size() >= 2 && static_cast<long long>(buffer.size()) * 2 >= 4 + w * h;
  // A block of no pixels has no lower-right pixel on the screen: it stops like one past it.
  const bool inside =
      w > 0 && h > 0 && x >= 0 && y >= 0 && x + w - 1 < g.width && y + h - 1 < g.height;
  if (!header_ok || !inside || action < 0 || action > 4) {
    error_stop(kIllegalFunctionCall, "put_block");
  }
  std::size_t in = 4;
  for (long long r = 0; r < h; ++r) {
    std::uint8_t* row = &st_.pixels[static_cast<std::size_t>((y + r) * g.width + x)];
    if (action == 3) {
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
  touch();
  if (!port_.pace_block_copies()) return;
  // Paced against a deadline, so a sleep that runs long is made up by the next ones.
  const Nanos now = port_.monotonic_now();
  // A run of copies paces from its first: one after any other wait starts afresh, while within
  // a run a copy late by any amount (a slow present) is made up by the ones after it.
  if (!st_.pacing) st_.pace_deadline = now;
  st_.pacing = true;
  st_.pace_deadline += kPacePerBlockCopy;
  if (st_.pace_deadline > now) {
    enter_quiet();
    port_.sleep_until(st_.pace_deadline);
  }
}

// ---------------------------------------------------------------- delays

void Console::delay(Nanos duration) {
  if (duration > Nanos(0)) {
    st_.pacing = false;
    enter_quiet();
    port_.sleep_until(port_.monotonic_now() + duration);
  }
}

// ---------------------------------------------------------------- presenting side

std::uint64_t Console::screen_digest() const {
  // Eight bytes at a time, each word mixed in with a multiply and a rotation; lengths and the
  // mode go in first so that screens of other sizes never meet.
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  const auto mix = [&h](std::uint64_t word) {
    h ^= word;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  };
  const auto mix_bytes = [&mix](const std::uint8_t* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);  // little-endian everywhere this runs
      mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes + i, n - i);
    mix(tail ^ (std::uint64_t{n - i} << 56));
  };
  mix(static_cast<std::uint64_t>(st_.mode));
  mix(st_.pixels.size());
  mix(static_cast<std::uint64_t>(st_.row) << 32 | static_cast<std::uint32_t>(st_.column));
  static_assert(sizeof(Rgb6) == 3);
  mix_bytes(reinterpret_cast<const std::uint8_t*>(st_.palette.data()), st_.palette.size() * 3);
  mix_bytes(st_.pixels.data(), st_.pixels.size());
  return h;
}

void Console::restore(const ConsoleState& state) {
  st_ = state;
  touch();  // a new frame for presenters, and news at the next quiet point
  told_reads_ = st_.reads;
  port_.screen_reads(st_.reads);
}

std::uint64_t state_digest(const ConsoleState& s) {
  std::uint64_t h = 0x6A09E667F3BCC908ull;
  const auto mix = [&h](std::uint64_t word) {
    h ^= word;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  };
  mix(static_cast<std::uint64_t>(s.mode));
  mix(s.pixels.size());
  for (std::size_t i = 0; i < s.pixels.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.pixels.data() + i, std::min<std::size_t>(8, s.pixels.size() - i));
    mix(word);
  }
  for (const Rgb6& c : s.palette) mix(std::uint64_t{c.r} << 16 | std::uint64_t{c.g} << 8 | c.b);
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.color)));
  mix(static_cast<std::uint64_t>(s.row) << 32 | static_cast<std::uint32_t>(s.column));
  KeyQueue keys = s.keys;
  mix(keys.size());
  while (!keys.empty()) {
    const KeyOrigin origin = keys.front_origin();
    const Key k = *keys.pop();
    mix(std::uint64_t{static_cast<std::uint8_t>(k.kind)} << 16 |
        std::uint64_t{static_cast<std::uint8_t>(origin)} << 8 | k.code);
  }
  mix(s.random.seed());
  mix(static_cast<std::uint64_t>(s.pace_deadline.count()));
  mix(s.pacing ? 1 : 0);
  mix(static_cast<std::uint64_t>(s.reads));
  mix(s.screens_begun);
  return h;
}

std::uint64_t Console::copy_frame(Frame& out) const {
  const ModeGeometry& g = geometry(st_.mode);
  out.mode = st_.mode;
  out.width = g.width;
  out.height = g.height;
  out.pixels.assign(st_.pixels.begin(), st_.pixels.end());
  out.palette = st_.palette;
  out.generation = generation_;
  return generation_;
}

}  // namespace kazum
