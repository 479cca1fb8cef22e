// Fuzzes input_number with random key sequences on the headless console: characters, the
// editing keys, Enter, extended keys and the Break key. It checks that nothing crashes or reads
// outside the framebuffer (AddressSanitizer, with the vectors' unused capacity poisoned), that
// the console's cursor stays on the screen, that the typed line never passes 255 characters,
// and that every Enter either returns a value or writes "Redo from start" (after the message of
// an Overflow or a Type mismatch, if any) before the prompt comes again.
//
// Input: the first byte picks the display mode (bit 0) and the prompt's row (the rest); every
// later byte is one key:
//   0x00..0x7F  that character code (Enter 13 and Ctrl+C 3 among them)
//   0x80..0xEF  an extended key from kScans
//   0xF0..0xFD  the character code of the next byte (any of 0..255)
//   0xFE        100 times the character of the next byte, to reach the length limit quickly
//   0xFF        the Break key
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/display.h"
#include "console/glyphs.h"
#include "console/key_queue.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"

namespace {

using kazum::Console;
using kazum::DisplayMode;
using kazum::HeadlessPort;
using kazum::Key;
using kazum::ModeGeometry;
namespace scan = kazum::scan;

constexpr std::string_view kPrompt = "Select: ";
constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxKeys = 1500;
constexpr int kColor = 15;

constexpr std::uint8_t kScans[] = {
    scan::kLeft,
    scan::kRight,
    scan::kUp,
    scan::kDown,
    scan::kHome,
    scan::kEnd,
    scan::kPageUp,
    scan::kPageDown,
    scan::kInsert,
    scan::kDelete,
    scan::kCtrlLeft,
    scan::kCtrlRight,
    scan::kCtrlEnd,
    scan::kF1,
    scan::kF10,
    scan::kF11,
    scan::kF12,
    16,
    50,
    0,
    255,
};

[[noreturn]] void fail(const char* what, int row, int column) {
  std::fprintf(stderr, "line editor contract broken: %s (cursor at row %d, column %d)\n", what, row,
               column);
  std::abort();
}

std::deque<Key> decode(const std::uint8_t* data, std::size_t size) {
  std::deque<Key> keys;
  for (std::size_t i = 0; i < size && keys.size() < kMaxKeys; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      keys.push_back(Key::character(b));
    } else if (b < 0xF0) {
      keys.push_back(Key::extended(kScans[(b - 0x80) % std::size(kScans)]));
    } else if (b < 0xFE) {
      if (++i < size) keys.push_back(Key::character(data[i]));
    } else if (b == 0xFE) {
      if (++i < size) {
        for (int n = 0; n < 100; ++n) keys.push_back(Key::character(data[i]));
      }
    } else {
      keys.push_back(Key::break_key());
    }
  }
  return keys;
}

// Whether the cell shows exactly `text` from `column`, drawn in `color` on black, compared pixel
// by pixel with the same text written by a console of its own.
bool cells_show(const kazum::Frame& f, int row, int column, std::string_view text, int color) {
  HeadlessPort port;
  Console model(port);
  model.set_screen_mode(static_cast<int>(f.mode));
  model.set_color(color);
  model.locate(row, column);
  model.print_text(text);
  const ModeGeometry& g = kazum::geometry(f.mode);
  const int x0 = 8 * (column - 1);
  const int y0 = g.cell_height * (row - 1);
  for (int y = y0; y < y0 + g.cell_height; ++y) {
    for (int x = x0; x < x0 + 8 * static_cast<int>(text.size()); ++x) {
      if (f.pixels[static_cast<std::size_t>(y * f.width + x)] !=
          kazum::test::probe(model).pixel(x, y))
        return false;
    }
  }
  return true;
}

// Pixel rows of a cell that are not black: a bit per pixel row, 1 for a row with colour in it.
// (At most 16 rows.)
std::uint32_t lit_rows(const kazum::Frame& f, int row, int column) {
  const ModeGeometry& g = kazum::geometry(f.mode);
  std::uint32_t lit = 0;
  for (int y = 0; y < g.cell_height; ++y) {
    const std::size_t at =
        static_cast<std::size_t>((g.cell_height * (row - 1) + y) * f.width + 8 * (column - 1));
    for (std::size_t x = 0; x < 8; ++x) {
      if (f.pixels[at + x] != 0) {
        lit |= 1u << y;
        break;
      }
    }
  }
  return lit;
}

// The cell `index` cells after (start_row, 1), reading row by row.
struct CellAt {
  int row, column;
};
CellAt cell_at(const ModeGeometry& g, int start_row, std::size_t index) {
  return {start_row + static_cast<int>(index / static_cast<std::size_t>(g.columns)),
          1 + static_cast<int>(index % static_cast<std::size_t>(g.columns))};
}

void check_cursor(const Console& con) {
  const ModeGeometry& g = kazum::geometry(kazum::test::probe(con).mode());
  const int row = kazum::test::probe(con).cursor_row();
  const int column = kazum::test::probe(con).cursor_column();
  if (row < 1 || row > g.rows || column < 1 || column > g.columns + 1) {
    fail("cursor off the screen", row, column);
  }
}

// While the first line is edited and cannot have scrolled: nothing past the 255th character.
// The cell of position 255 may show only the editing cursor, over all of a blank cell or, in
// insert mode, over its lower part; every later cell stays black.
void check_line_length(const kazum::Frame& f, int start_row) {
  const ModeGeometry& g = kazum::geometry(f.mode);
  const std::size_t first = kPrompt.size();
  const CellAt limit = cell_at(g, start_row, first + kMaxLine);
  const std::uint32_t all = (1u << g.cell_height) - 1;
  std::uint32_t lower = 0;  // pixel rows 4..7 of an 8-row cell, the rows of ▄ in a 16-row one
  for (int y = 0; y < g.cell_height; ++y) {
    const bool lit = g.cell_height == 8 ? y >= 4 : kazum::glyph_row(16, 220, y) != 0;
    if (lit) lower |= 1u << y;
  }
  const std::uint32_t at_limit = lit_rows(f, limit.row, limit.column);
  if (at_limit != 0 && at_limit != all && at_limit != lower) {
    fail("a character stands past the 255th", limit.row, limit.column);
  }
  for (std::size_t i = first + kMaxLine + 1; i < first + kMaxLine + 1 + 2 * g.columns; ++i) {
    const CellAt c = cell_at(g, start_row, i);
    if (c.row > g.scroll_bottom) break;
    if (lit_rows(f, c.row, c.column) != 0)
      fail("the line runs past 255 characters", c.row, c.column);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = (data[0] & 1) != 0 ? 12 : 13;
  std::deque<Key> keys = decode(data + 1, size - 1);

  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(mode);
  const ModeGeometry& g = kazum::geometry(kazum::test::probe(con).mode());
  const int start_row = 1 + (data[0] >> 1) % g.rows;
  con.set_color(kColor);
  con.locate(start_row, 1);

  // The first line can be checked for its length when all of its 8 + 255 cells fit above the
  // bottom of the scrolling area, so that nothing has scrolled.
  const CellAt line_end = cell_at(g, start_row, kPrompt.size() + kMaxLine + 1);
  const bool length_checkable = line_end.row + 1 <= g.scroll_bottom;
  bool first_line = true;
  bool after_enter = false;
  bool stopping = false;  // after the Break key: the error stop waits for its key

  kazum::Frame frame;
  port.key_source = [&]() -> std::optional<Key> {
    check_cursor(con);
    const bool check_length = first_line && length_checkable && !stopping;
    if (after_enter || check_length) con.copy_frame(frame);
    if (after_enter) {
      // The line did not convert: "Redo from start" on the row above the prompt again.
      const int row = kazum::test::probe(con).cursor_row();
      if (row < 2 || !cells_show(frame, row - 1, 1, "Redo from start", kColor) ||
          !cells_show(frame, row, 1, kPrompt, kColor)) {
        fail("Enter neither returned nor wrote \"Redo from start\" before the prompt", row,
             kazum::test::probe(con).cursor_column());
      }
      after_enter = false;
    }
    if (check_length) check_line_length(frame, start_row);
    if (keys.empty()) return std::nullopt;
    const Key k = keys.front();
    keys.pop_front();
    if (k.kind == Key::Kind::kBreak || (k.kind == Key::Kind::kChar && k.code == 3)) stopping = true;
    if (!stopping && k.kind == Key::Kind::kChar && k.code == 13) {
      first_line = false;
      after_enter = true;
    }
    return k;
  };

  try {
    const float value = con.input_number(kPrompt);
    if (!std::isfinite(value)) fail("input_number returned a value that is not finite", 0, 0);
    check_cursor(con);
  } catch (const kazum::ScriptExhausted&) {
    check_cursor(con);
  } catch (const kazum::ProgramExit& e) {
    if (!stopping) fail("the program ended without a Break key", 0, 0);
    if (e.code != 0) fail("the Break stop ended with an exit code other than 0", 0, 0);
    if (kazum::test::probe(con).mode() != DisplayMode::kText)
      fail("the Break stop left the game's display", 0, 0);
  }
  return 0;
}
