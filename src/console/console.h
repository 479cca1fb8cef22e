// The emulated PC the game draws through: display modes, framebuffer and palette, text cells,
// cursor and colour, the key queue and line input, clock, random numbers and pixel blocks, and
// the program's two ends (end_program and the error stop).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "console/key_queue.h"
#include "console/port.h"
#include "console/random.h"

namespace kazum {

// Thrown to unwind the game thread to its root when the program ends (end_program, the error
// stop, or a quit asked for by the platform). The root returns `code` from main.
struct ProgramExit {
  int code = 0;
};

class LineEditor;

class Console {
 public:
  // The line editor's door into the display state: holds the display lock for its lifetime
  // and offers the few text operations the editor needs, so that every rule about the cursor,
  // the cells and scrolling stays in Console. Only Console opens one (in input_number).
  class LineView {
   public:
    LineView(const LineView&) = delete;
    LineView& operator=(const LineView&) = delete;

    const ModeGeometry& geometry() const { return con_.geo_locked(); }
    int row() const { return con_.row_; }
    int column() const { return con_.column_; }  // columns + 1 in the pending column
    int color() const { return con_.color_; }
    // Puts the cursor on a cell of the screen (or its row's pending column).
    void move_cursor(int row, int column);
    // Text output at the cursor, with or without the fit rule; a newline; one scroll of the
    // scrolling area.
    void print(std::string_view text, bool fit_rule) { con_.print_locked(text, fit_rule); }
    void newline() { con_.newline_locked(); }
    void scroll() { con_.scroll_locked(); }
    // Paints one cell with a code's glyph in the current colour, whatever the code.
    void paint_cell(int row, int column, std::uint8_t code) {
      con_.paint_cell_locked(row, column, code, con_.color_);
    }
    // The editing cursor: an exclusive-or over the cell, or over its lower part.
    void xor_cell(int row, int column, bool lower_part, int color) {
      con_.xor_cell_locked(row, column, lower_part, color);
    }
    void beep() { con_.port_.beep(); }

   private:
    friend class Console;
    explicit LineView(Console& con) : con_(con), lock_(con.mutex_) {}
    Console& con_;
    std::lock_guard<std::mutex> lock_;
  };

  explicit Console(ConsolePort& port);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // ---- Screen and text output (game thread) ----
  void set_screen_mode(int mode);  // 12 or 13; nothing if already current
  void clear_screen();
  void locate(int row, int column);
  void set_color(int color);
  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void print_integer(std::int16_t value);
  void print_number(float value);
  [[noreturn]] void end_program();

  // ---- Keyboard (game thread) ----
  std::string poll_key();  // "" | one code | NUL + scan code; break keys skipped
  std::string wait_key();  // exactly one code; NUL for extended and break keys
  // Blocks without spinning until a key is waiting (a quiet point); for loops on poll_key.
  void wait_key_available();
  float input_number(std::string_view prompt);
  KeyQueue& keys() { return keys_; }

  // ---- Clock, random numbers, pixel blocks (game thread) ----
  float timer_seconds();
  void reseed_random(double x);
  float random_unit();
  void get_block(int x1, int y1, int x2, int y2, std::span<std::uint16_t> buffer);
  void put_block(int x, int y, std::span<const std::uint16_t> buffer, int action);

  // Sleeps `duration` through the port: a quiet point. Oversleeping is not carried over.
  void delay(Nanos duration);

  // "message location", "Hit any key to return to system", one key, exit code 0.
  [[noreturn]] void error_stop(std::string_view message, std::string_view location);
  // The error stop from "Hit any key to return to system" on (after "*Break*", say).
  [[noreturn]] void finish_error_stop();

  // ---- Presenting side (any thread) ----
  // Asks the game thread to unwind with `exit_code` at its next console operation or wait.
  void request_quit(int exit_code);
  bool quit_requested() const { return quit_requested_.load(std::memory_order_acquire); }
  // Copies the display under the lock; returns the frame's generation.
  std::uint64_t copy_frame(Frame& out) const;
  std::uint64_t generation() const;
  // True while the game thread waits for a key, sleeps in a delay or paces a block copy.
  bool is_quiet() const;

  // ---- Inspection (tests and tools, game thread) ----
  DisplayMode mode() const;
  int cursor_row() const;
  int cursor_column() const;  // columns + 1 in the pending column
  int color() const;
  std::uint8_t pixel(int x, int y) const;
  std::uint32_t random_seed() const;

 private:
  // input_number's wait for a key, with the editing cursor shown meanwhile.
  Key next_edit_key(LineEditor& editor);

  // Everything below with a `_locked` suffix expects mutex_ held.
  void check_quit_locked() const;
  void set_mode_locked(DisplayMode mode);
  void clear_locked();
  void write_code_locked(std::uint8_t code);  // a code as it acts or draws
  void draw_glyph_locked(std::uint8_t code);  // always drawn; pending column wraps first
  void paint_cell_locked(int row, int column, std::uint8_t code, int color);
  void newline_locked();
  void scroll_locked();
  void print_locked(std::string_view text, bool fit_rule);
  void xor_cell_locked(int row, int column, bool lower_part, int color);
  void touch_locked() { ++generation_; }
  const ModeGeometry& geo_locked() const { return geometry(mode_); }

  // Marks a quiet point around a blocking wait; notifies presenters if the frame changed.
  void enter_quiet();
  void leave_quiet();
  [[noreturn]] void throw_quit() const;

  ConsolePort& port_;
  KeyQueue keys_;

  // Threading: mutex_ guards the display state below. The game thread holds it for the length
  // of each operation; presenters hold it only to copy a frame. Never held while sleeping or
  // waiting for a key.
  mutable std::mutex mutex_;
  DisplayMode mode_ = DisplayMode::kText;
  std::vector<std::uint8_t> pixels_;
  Palette palette_{};
  int color_ = 7;
  int row_ = 1;
  int column_ = 1;
  std::uint64_t generation_ = 0;
  std::uint64_t noticed_generation_ = ~std::uint64_t{0};
  bool quiet_ = false;

  // Game thread only.
  RandomGenerator random_;
  Nanos pace_deadline_{0};
  Nanos pace_returned_at_{Nanos::min()};  // when the last paced copy returned

  std::atomic<bool> quit_requested_{false};
  std::atomic<int> quit_code_{0};
};

}  // namespace kazum
