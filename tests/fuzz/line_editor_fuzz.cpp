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
//
// Speed (some 11 000 inputs a second rather than 300): one console serves every input, put back
// to a fresh console's state for the editor (a cleared screen in the input's mode, colour and
// cursor set, an empty key queue) instead of allocating framebuffers per input; the checks read
// the framebuffer in place (ConsoleProbe::pixels), only the text rows they look at, instead of
// copying the frame at every key; the texts they look for are drawn once; and they are left out
// of the coverage instrumentation, whose feedback they do not need (they only look), as are the
// console's pixel primitives (line_editor_coverage_ignore.txt).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// The input's keys, into `keys` (whose storage is kept from input to input).
void decode(const std::uint8_t* data, std::size_t size, std::vector<Key>& keys) {
  keys.clear();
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
}

// The checks only read the screen: coverage of their branches would tell the fuzzer nothing
// about the editor, and cost much of an input's time.
#define KAZUM_CHECK_ONLY __attribute__((no_sanitize("coverage")))

// Cells of one text row as the console shows them, read in place from the console's framebuffer
// (one colour byte per pixel): `width` pixels of each of the row's pixel rows, `stride` apart.
struct Cells {
  const ModeGeometry* g = nullptr;
  int first_column = 1;
  std::size_t width = 0;   // pixels
  std::size_t stride = 0;  // pixels from one pixel row to the next
  const std::uint8_t* pixels = nullptr;

  // The first pixel of pixel row `y` (0 at the top) of the cell in `column`.
  KAZUM_CHECK_ONLY const std::uint8_t* at(int column, int y) const {
    return pixels + static_cast<std::size_t>(y) * stride +
           8 * static_cast<std::size_t>(column - first_column);
  }
};

// The cells of `row` from column `first` to column `last` (readable until the mode changes).
KAZUM_CHECK_ONLY Cells read_cells(const Console& con, int row, int first, int last) {
  const ModeGeometry& g = kazum::geometry(kazum::test::probe(con).mode());
  if (row < 1 || row > g.rows || first < 1 || last < first || last > g.columns) {
    fail("a check looked outside the screen", row, first);
  }
  const std::span<const std::uint8_t> frame = kazum::test::probe(con).pixels();
  if (frame.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) {
    fail("the framebuffer is not the size of the screen", row, first);
  }
  const auto x = static_cast<std::size_t>(8 * (first - 1));
  const auto y = static_cast<std::size_t>(g.cell_height * (row - 1));
  const auto stride = static_cast<std::size_t>(g.width);
  return {&g, first, static_cast<std::size_t>(8 * (last - first + 1)), stride,
          frame.data() + y * stride + x};
}

// The scans of the framebuffer that every key's checks make. They read only where read_cells,
// which checks its bounds, points, so the sanitizers' checks of each load are left out too: they
// cost more than the rest of an input, and the console's own reads keep theirs.
#define KAZUM_SCAN __attribute__((no_sanitize("coverage", "address", "undefined")))

// Whether every pixel of the cells from `column` to the last is black (colour 0), eight at a time.
KAZUM_SCAN bool cells_black(const Cells& cells, int column) {
  const std::size_t skip = 8 * static_cast<std::size_t>(column - cells.first_column);
  const std::uint8_t* row = cells.pixels + skip;
  std::uint64_t any = 0;
  for (int y = 0; y < cells.g->cell_height; ++y, row += cells.stride) {
    for (std::size_t x = 0; x + skip < cells.width; x += 8) {
      std::uint64_t word;
      std::memcpy(&word, row + x, 8);
      any |= word;
    }
  }
  return any == 0;
}

// Pixel rows of a cell that are not black: a bit per pixel row, 1 for a row with colour in it.
// (At most 16 rows.)
KAZUM_SCAN std::uint32_t lit_rows(const Cells& cells, int column) {
  const std::uint8_t* row =
      cells.pixels + 8 * static_cast<std::size_t>(column - cells.first_column);
  std::uint32_t lit = 0;
  for (int y = 0; y < cells.g->cell_height; ++y, row += cells.stride) {
    std::uint64_t word;
    std::memcpy(&word, row, 8);
    if (word != 0) lit |= 1u << y;
  }
  return lit;
}

// A text as a fresh console draws it in kColor from column 1 of a row: the cell_height pixel
// rows of 8 * size pixels each, drawn once per mode by a console of its own.
struct DrawnText {
  std::string_view text;
  std::vector<std::uint8_t> rows;
};

DrawnText draw_text(DisplayMode mode, std::string_view text) {
  HeadlessPort port;
  Console model(port);
  model.set_screen_mode(static_cast<int>(mode));
  model.set_color(kColor);
  model.locate(1, 1);
  model.print_text(text);
  const Cells cells = read_cells(model, 1, 1, static_cast<int>(text.size()));
  DrawnText drawn{text, {}};
  for (int y = 0; y < cells.g->cell_height; ++y) {
    drawn.rows.insert(drawn.rows.end(), cells.at(1, y), cells.at(1, y) + cells.width);
  }
  return drawn;
}

// The two texts an Enter that did not convert leaves, for each mode.
struct ModeTexts {
  DrawnText redo, prompt;
};
const ModeTexts& mode_texts(DisplayMode mode) {
  static const std::array<ModeTexts, 2> texts = {
      ModeTexts{draw_text(DisplayMode::kMode12, "Redo from start"),
                draw_text(DisplayMode::kMode12, kPrompt)},
      ModeTexts{draw_text(DisplayMode::kMode13, "Redo from start"),
                draw_text(DisplayMode::kMode13, kPrompt)}};
  return texts[mode == DisplayMode::kMode12 ? 0 : 1];
}

// Whether the cells from column 1 of `row` show exactly `t`, drawn in kColor on black, pixel by
// pixel.
KAZUM_CHECK_ONLY bool cells_show(const Console& con, int row, const DrawnText& t) {
  const Cells cells = read_cells(con, row, 1, static_cast<int>(t.text.size()));
  for (int y = 0; y < cells.g->cell_height; ++y) {
    if (std::memcmp(cells.at(1, y), t.rows.data() + static_cast<std::size_t>(y) * cells.width,
                    cells.width) != 0) {
      return false;
    }
  }
  return true;
}

// The cell `index` cells after (start_row, 1), reading row by row.
struct CellAt {
  int row, column;
};
CellAt cell_at(const ModeGeometry& g, int start_row, std::size_t index) {
  return {start_row + static_cast<int>(index / static_cast<std::size_t>(g.columns)),
          1 + static_cast<int>(index % static_cast<std::size_t>(g.columns))};
}

KAZUM_CHECK_ONLY void check_cursor(const Console& con) {
  const ModeGeometry& g = kazum::geometry(kazum::test::probe(con).mode());
  const int row = kazum::test::probe(con).cursor_row();
  const int column = kazum::test::probe(con).cursor_column();
  if (row < 1 || row > g.rows || column < 1 || column > g.columns + 1) {
    fail("cursor off the screen", row, column);
  }
}

// While the first line is edited and cannot have scrolled: nothing past the 255th character.
// The cell of position 255 may show only the editing cursor, over all of a blank cell or, in
// insert mode, over its lower part; the next 2 * columns cells stay black.
// The lit pixel rows of the editing cursor in insert mode: rows 4..7 of an 8-row cell, the rows
// of ▄ in a 16-row one.
std::uint32_t insert_cursor_rows(int cell_height) {
  std::uint32_t lower = 0;
  for (int y = 0; y < cell_height; ++y) {
    const bool lit = cell_height == 8 ? y >= 4 : kazum::glyph_row(16, 220, y) != 0;
    if (lit) lower |= 1u << y;
  }
  return lower;
}

KAZUM_CHECK_ONLY void check_line_length(const Console& con, int start_row) {
  static const std::uint32_t kLower8 = insert_cursor_rows(8);
  static const std::uint32_t kLower16 = insert_cursor_rows(16);
  const ModeGeometry& g = kazum::geometry(kazum::test::probe(con).mode());
  const std::uint32_t all = (1u << g.cell_height) - 1;
  const std::uint32_t lower = g.cell_height == 8 ? kLower8 : kLower16;
  const std::size_t first = kPrompt.size();
  const CellAt limit = cell_at(g, start_row, first + kMaxLine);
  const CellAt to = cell_at(g, start_row, first + kMaxLine + 2 * g.columns);
  // Row by row from the limit's cell to the last cell looked at, as far as the scrolling area
  // goes; one read of the console per row.
  for (int row = limit.row; row <= to.row && row <= g.scroll_bottom; ++row) {
    const int first_column = row == limit.row ? limit.column : 1;
    const int last_column = row == to.row ? to.column : g.columns;
    const Cells cells = read_cells(con, row, first_column, last_column);
    int after = first_column;  // the first cell that must be black
    if (row == limit.row) {
      const std::uint32_t at_limit = lit_rows(cells, limit.column);
      if (at_limit != 0 && at_limit != all && at_limit != lower) {
        fail("a character stands past the 255th", limit.row, limit.column);
      }
      ++after;
    }
    if (after > last_column || cells_black(cells, after)) continue;
    for (int c = after; c <= last_column; ++c) {
      if (lit_rows(cells, c) != 0) fail("the line runs past 255 characters", row, c);
    }
  }
}

// One input's run: its keys, and what the checks between keys need to know.
struct Run {
  Console* con = nullptr;
  const std::vector<Key>* keys = nullptr;
  std::size_t next_key = 0;
  const ModeTexts* texts = nullptr;
  int start_row = 1;
  bool length_checkable = false;
  bool first_line = true;
  bool after_enter = false;
  bool stopping = false;  // after the Break key: the error stop waits for its key
};

// The editor waits for a key: the checks of the screen as it stands, then the input's next key
// (nullopt at the end, which ends input_number with ScriptExhausted).
KAZUM_CHECK_ONLY std::optional<Key> next_key(Run& run) {
  const Console& con = *run.con;
  check_cursor(con);
  if (run.after_enter) {
    // The line did not convert: "Redo from start" on the row above the prompt again.
    const int row = kazum::test::probe(con).cursor_row();
    if (row < 2 || !cells_show(con, row - 1, run.texts->redo) ||
        !cells_show(con, row, run.texts->prompt)) {
      fail("Enter neither returned nor wrote \"Redo from start\" before the prompt", row,
           kazum::test::probe(con).cursor_column());
    }
    run.after_enter = false;
  }
  if (run.first_line && run.length_checkable && !run.stopping) {
    check_line_length(con, run.start_row);
  }
  if (run.next_key == run.keys->size()) return std::nullopt;
  const Key k = (*run.keys)[run.next_key++];
  if (k.kind == Key::Kind::kBreak || (k.kind == Key::Kind::kChar && k.code == 3)) {
    run.stopping = true;
  }
  if (!run.stopping && k.kind == Key::Kind::kChar && k.code == 13) {
    run.first_line = false;
    run.after_enter = true;
  }
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = (data[0] & 1) != 0 ? 12 : 13;
  static std::vector<Key> keys;
  decode(data + 1, size - 1, keys);

  // One console for the whole run (see the top). What the editor reads is put back as a fresh
  // console has it: the screen cleared in the input's mode (with the mode's palette once the
  // mode changes), the colour, the cursor, no key waiting.
  static HeadlessPort port;
  static Console con(port);
  if (kazum::test::probe(con).mode() == static_cast<DisplayMode>(mode)) {
    con.clear_screen();
  } else {
    con.set_screen_mode(mode);
  }
  con.keys().clear();
  port.sleeps.clear();
  const ModeGeometry& g = kazum::geometry(kazum::test::probe(con).mode());
  Run run;
  run.con = &con;
  run.keys = &keys;
  run.start_row = 1 + (data[0] >> 1) % g.rows;
  con.set_color(kColor);
  con.locate(run.start_row, 1);
  run.texts = &mode_texts(kazum::test::probe(con).mode());
  // The first line can be checked for its length when all of its 8 + 255 cells fit above the
  // bottom of the scrolling area, so that nothing has scrolled.
  const CellAt line_end = cell_at(g, run.start_row, kPrompt.size() + kMaxLine + 1);
  run.length_checkable = line_end.row + 1 <= g.scroll_bottom;
  // (One reference: small enough for std::function to hold without allocating.)
  port.key_source = [&run] { return next_key(run); };

  try {
    const float value = con.input_number(kPrompt);
    if (!std::isfinite(value)) fail("input_number returned a value that is not finite", 0, 0);
    check_cursor(con);
  } catch (const kazum::ScriptExhausted&) {
    check_cursor(con);
  } catch (const kazum::ProgramExit& e) {
    if (!run.stopping) fail("the program ended without a Break key", 0, 0);
    if (e.code != 0) fail("the Break stop ended with an exit code other than 0", 0, 0);
    if (kazum::test::probe(con).mode() != DisplayMode::kText)
      fail("the Break stop left the game's display", 0, 0);
  }
  port.key_source = nullptr;  // it refers to this input's keys
  return 0;
}
