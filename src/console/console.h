// The emulated PC the game draws through: display modes, framebuffer and palette, text cells,
// cursor and colour, the key queue and line input, clock, random numbers and pixel blocks, and
// the program's two ends (end_program and the error stop).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_state.h"
#include "console/display.h"
#include "console/key_queue.h"
#include "console/port.h"
#include "console/random.h"

namespace kazum {

// Thrown to unwind the game to its root when the program ends (end_program, the error stop, or
// a quit that a port's wait throws). The root returns `code` from main.
struct ProgramExit {
  int code = 0;
  bool from_machine = false;  // a quit from outside the game (a window closed, a signal)
};

class LineEditor;

class Console {
 public:
  // The line editor's door into the display state: the few text operations the editor needs,
  // so that every rule about the cursor, the cells and scrolling stays in Console. Only Console
  // opens one (in input_number).
  class LineView {
   public:
    LineView(const LineView&) = delete;
    LineView& operator=(const LineView&) = delete;

    const ModeGeometry& geometry() const { return con_.geo(); }
    int row() const { return con_.st_.row; }
    int column() const { return con_.st_.column; }  // columns + 1 in the pending column
    int color() const { return con_.st_.color; }
    // Puts the cursor on a cell of the screen (or its row's pending column).
    void move_cursor(int row, int column);
    // Text output at the cursor, with or without the fit rule; a newline; one scroll of the
    // scrolling area.
    void print(std::string_view text, bool fit_rule) { con_.print_codes(text, fit_rule); }
    void newline() { con_.newline(); }
    void scroll() { con_.scroll(); }
    // Paints one cell with a code's glyph in the current colour, whatever the code.
    void paint_cell(int row, int column, std::uint8_t code) {
      con_.paint_cell(row, column, code, con_.st_.color);
    }
    // The editing cursor: an exclusive-or over the cell, or over its lower part.
    void xor_cell(int row, int column, bool lower_part, int color) {
      con_.xor_cell(row, column, lower_part, color);
    }
    void beep() { con_.port_.beep(); }

   private:
    friend class Console;
    explicit LineView(Console& con) : con_(con) {}
    Console& con_;
  };

  explicit Console(ConsolePort& port);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // ---- Screen and text output ----
  void set_screen_mode(int mode);  // 12 or 13; nothing if already current
  void clear_screen();
  void locate(int row, int column);
  void set_color(int color);
  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void print_integer(std::int16_t value);
  void print_number(float value);
  [[noreturn]] void end_program();

  // ---- Keyboard  ----
  std::string poll_key();  // "" | one code | NUL + scan code; break keys skipped
  std::string wait_key();  // exactly one code; NUL for extended and break keys
  // Blocks without spinning until a key is waiting (a quiet point); for loops on poll_key.
  void wait_key_available();
  float input_number(std::string_view prompt);
  KeyQueue& keys() { return st_.keys; }

  // What the screen now beginning reads; the port hears of it at once when it changes, so a key
  // read after it is judged by this screen's notice and not the one before.
  void set_screen_reads(ScreenReads what);
  ScreenReads screen_reads() const { return st_.reads; }
  // How many screens have begun (each set_screen_reads begins one), so that a port tells a
  // screen that has just appeared from one that goes on, also when both read the same keys.
  std::uint64_t screens_begun() const { return st_.screens_begun; }

  // ---- Clock, random numbers, pixel blocks  ----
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

  // ---- Presenting side (a port, from within a wait) ----
  // Copies the display (reusing `out`'s storage); returns the frame's generation.
  std::uint64_t copy_frame(Frame& out) const;
  std::uint64_t generation() const { return generation_; }
  // A 64-bit digest of what the screen shows: display mode, palette, framebuffer and cursor.
  // The same on every machine for the same screen.
  std::uint64_t screen_digest() const;

  // ---- Snapshots (between two steps of the game) ----
  // The console's whole state, as a value.
  const ConsoleState& state() const { return st_; }
  // Puts `state` back: the port hears at once what the screen reads, and of the screen at the
  // next quiet point, as of any change.
  void restore(const ConsoleState& state);

 private:
  // input_number's wait for a key, with the editing cursor shown meanwhile.
  Key next_edit_key(LineEditor& editor);

  // The display state's own operations, without the checks of the public ones.
  void set_mode(DisplayMode mode);
  void clear_display();
  void write_code(std::uint8_t code);  // a code as it acts or draws
  void draw_glyph(std::uint8_t code);  // always drawn; pending column wraps first
  void paint_cell(int row, int column, std::uint8_t code, int color);
  void newline();
  void scroll();
  void print_codes(std::string_view text, bool fit_rule);
  void xor_cell(int row, int column, bool lower_part, int color);
  void touch() { ++generation_; }
  const ModeGeometry& geo() const { return geometry(st_.mode); }

  // Tells the port what the screen reads, when that changed since it last heard.
  void tell_screen_reads();
  // A quiet point, just before a wait: tells the port if the frame changed since it last heard.
  void enter_quiet();

  ConsolePort& port_;
  ConsoleState st_;

  // What the port has been told, kept apart from the state: a console restored from a snapshot
  // shows its port the restored screen and reads as news.
  std::uint64_t generation_ = 0;
  std::uint64_t noticed_generation_ = ~std::uint64_t{0};
  ScreenReads told_reads_ = ScreenReads::kNothing;
};

}  // namespace kazum
