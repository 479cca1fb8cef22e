// input_number's one-line editor: the line buffer, insert mode and the keys that edit it, the
// line's place on the screen, and what Enter makes of it. It reaches the screen only through a
// Console::LineView, which the console opens around each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/key_queue.h"

namespace kazum {

class LineEditor {
 public:
  using View = Console::LineView;

  // The longest line; a character past it is refused with a beep.
  static constexpr std::size_t kMaxLength = 255;

  enum class Action { kEdit, kEnter, kBreak };

  // Where the editing cursor is shown while a key is awaited, so it can be taken away again.
  struct CursorMark {
    int row = 0;  // below 1 when the cell has scrolled off the top: nothing shown
    int column = 0;
    bool lower_part = false;
    int color = 0;
  };

  // Writes the prompt and starts an empty line after it, insert mode off.
  void start(View& v, std::string_view prompt);
  // Shows the editing cursor (an exclusive-or); hide_cursor with the same mark undoes it.
  CursorMark show_cursor(View& v);
  static void hide_cursor(View& v, const CursorMark& mark);
  // One key of the editing step.
  Action act(View& v, Key key);
  // After Enter: the newline and the conversion. The value, or nullopt once the bad-input
  // messages are written (the caller then starts again at the prompt).
  std::optional<float> finish(View& v);
  // After Ctrl+C or Ctrl+Break: "*Break*" at the end of the line.
  void write_break(View& v);

 private:
  struct Place {
    int row;  // may be below 1 when the line has scrolled off the top
    int column;
  };

  Action act_char(View& v, std::uint8_t code);
  void act_extended(View& v, std::uint8_t scan_code);
  void type(View& v, std::uint8_t code);
  void erase(View& v, std::size_t from, std::size_t count);
  void word_left();
  void word_right();

  // Screen placement of buffer positions.
  Place place(View& v, std::size_t position);
  void paint(View& v, std::size_t position, std::uint8_t code);
  void repaint_from(View& v, std::size_t from, std::size_t old_length);
  // Puts the console's own cursor on the cell of `position`.
  void park_cursor(View& v, std::size_t position);

  std::string line_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  // Where editing started, and the screen row of each row the line has flowed onto so far.
  int start_column_ = 1;
  std::vector<int> rows_;
};

}  // namespace kazum
