// input_number: the prompt, the one-line editor on the screen, and what follows Enter (the
// conversion, or the bad-input messages and the prompt again).
//
// Keys the editing table leaves open: Ctrl+T (code 20) and a character key of code 0 do
// nothing, and so does any extended key it does not name; none of them touches insert mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/number_parse.h"

namespace kazum {

// Threading: runs on the game thread. Every method with a `_locked` suffix expects the
// console's mutex_ held; the lock is dropped only around the wait for a key.
class LineEditor {
 public:
  explicit LineEditor(Console& console) : con_(console) {}
  float run(std::string_view prompt);

 private:
  static constexpr std::size_t kMaxLength = 255;

  enum class Action { kEdit, kEnter, kBreak };

  struct CursorMark {
    int row = 0;
    int column = 0;
    bool lower_part = false;
    int color = 0;
  };

  void start_line_locked(std::string_view prompt);
  Key next_key();
  Action act_locked(Key key);
  Action act_char_locked(std::uint8_t code);
  void act_extended_locked(std::uint8_t scan_code);

  void type_locked(std::uint8_t code);
  void erase_locked(std::size_t from, std::size_t count);
  void word_left_locked();
  void word_right_locked();
  void refuse_locked() { con_.port_.beep(); }

  // Screen placement of buffer positions.
  struct Place {
    int row;     // may be below 1 when the line has scrolled off the top
    int column;
  };
  Place place_locked(std::size_t position);
  void paint_locked(std::size_t position, std::uint8_t code);
  void repaint_from_locked(std::size_t from, std::size_t old_length);
  // Puts the console's own cursor on the cell of `position`.
  void park_console_cursor_locked(std::size_t position);

  [[noreturn]] void break_stop();
  bool convert_locked(float& value);

  Console& con_;
  std::string line_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  // Where editing started, and the screen row of each row the line has flowed onto so far.
  int start_column_ = 1;
  std::vector<int> rows_;
};

namespace {

bool is_word_code(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control codes that type their glyph instead of acting: Ctrl+A, D, O, P, Q, S, V to Z.
bool is_typed_control(std::uint8_t c) {
  return c == 1 || c == 4 || c == 15 || c == 16 || c == 17 || c == 19 || (c >= 22 && c <= 26);
}

// Alt with a letter arrives as the letter key's scan code: Q..P 16..25, A..L 30..38, Z..M 44..50.
bool is_alt_letter(std::uint8_t scan) {
  return (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
}

constexpr std::string_view kRedoFromStart = "Redo from start";
constexpr std::string_view kOverflow = "Overflow";
constexpr std::string_view kTypeMismatch = "Type mismatch";
constexpr std::string_view kBreak = "*Break*";

}  // namespace

float Console::input_number(std::string_view prompt) {
  LineEditor editor(*this);
  return editor.run(prompt);
}

float LineEditor::run(std::string_view prompt) {
  for (;;) {
    {
      std::lock_guard lock(con_.mutex_);
      con_.check_quit_locked();
      start_line_locked(prompt);
    }
    Action action = Action::kEdit;
    while (action == Action::kEdit) {
      const Key key = next_key();
      std::lock_guard lock(con_.mutex_);
      action = act_locked(key);
    }
    if (action == Action::kBreak) break_stop();
    std::lock_guard lock(con_.mutex_);
    float value = 0.0f;
    if (convert_locked(value)) return value;
  }
}

void LineEditor::start_line_locked(std::string_view prompt) {
  con_.print_locked(prompt, false);
  if (con_.column_ > con_.geo_locked().columns) con_.newline_locked();
  line_.clear();
  cursor_ = 0;
  insert_ = false;
  start_column_ = con_.column_;
  rows_.assign(1, con_.row_);
}

Key LineEditor::next_key() {
  CursorMark mark;
  {
    std::lock_guard lock(con_.mutex_);
    const Place p = place_locked(cursor_);
    mark = {p.row, p.column, insert_, con_.color_};
    if (mark.row >= 1) con_.xor_cell_locked(mark.row, mark.column, mark.lower_part, mark.color);
  }
  auto undo = [&] {
    std::lock_guard lock(con_.mutex_);
    if (mark.row >= 1) con_.xor_cell_locked(mark.row, mark.column, mark.lower_part, mark.color);
  };
  try {
    con_.wait_key_available();
  } catch (...) {
    undo();
    throw;
  }
  undo();
  return *con_.keys_.pop();  // only this thread takes keys, so the one seen is still there
}

LineEditor::Action LineEditor::act_locked(Key key) {
  switch (key.kind) {
    case Key::Kind::kBreak:
      return Action::kBreak;
    case Key::Kind::kChar:
      return act_char_locked(key.code);
    case Key::Kind::kExtended:
      act_extended_locked(key.code);
      break;
  }
  return Action::kEdit;
}

LineEditor::Action LineEditor::act_char_locked(std::uint8_t code) {
  if (code >= 32 || is_typed_control(code)) {
    type_locked(code);
    return Action::kEdit;
  }
  switch (code) {
    case 13:  // Enter, Ctrl+M
      insert_ = false;
      return Action::kEnter;
    case 3:  // Ctrl+C
      return Action::kBreak;
    case 8:  // Backspace, Ctrl+H
      if (cursor_ > 0) {
        --cursor_;
        erase_locked(cursor_, 1);
      } else {
        erase_locked(0, 1);  // at the start it takes the character under the cursor
      }
      return Action::kEdit;
    case 9:  // Tab, Ctrl+I
      for (std::size_t n = 8 - cursor_ % 8; n > 0; --n) type_locked(' ');
      return Action::kEdit;
    case 2:  // Ctrl+B: word left
      insert_ = false;
      word_left_locked();
      return Action::kEdit;
    case 6:  // Ctrl+F: word right
      insert_ = false;
      word_right_locked();
      return Action::kEdit;
    case 5:  // Ctrl+E: delete to the end
      insert_ = false;
      erase_locked(cursor_, line_.size() - cursor_);
      return Action::kEdit;
    case 10:  // Ctrl+J
      insert_ = false;
      return Action::kEdit;
    case 11:  // Ctrl+K: home
      insert_ = false;
      cursor_ = 0;
      return Action::kEdit;
    case 14:  // Ctrl+N: end
      insert_ = false;
      cursor_ = line_.size();
      return Action::kEdit;
    case 18:  // Ctrl+R: insert mode
      insert_ = !insert_;
      return Action::kEdit;
    case 21:  // Ctrl+U
    case 27:  // Escape
      insert_ = false;
      erase_locked(0, line_.size());
      return Action::kEdit;
    case 28:  // Ctrl+\: right
      insert_ = false;
      if (cursor_ < line_.size()) {
        ++cursor_;
      } else {
        type_locked(' ');  // at the end a blank is added, as if typed
      }
      return Action::kEdit;
    case 29:  // Ctrl+]: left
      insert_ = false;
      if (cursor_ > 0) --cursor_;
      return Action::kEdit;
    case 7:   // Ctrl+G
    case 12:  // Ctrl+L
    case 30:  // Ctrl+^: up
    case 31:  // Ctrl+_: down
      refuse_locked();
      return Action::kEdit;
    default:  // 0 and Ctrl+T (20)
      return Action::kEdit;
  }
}

void LineEditor::act_extended_locked(std::uint8_t scan_code) {
  // The keys with a Ctrl equivalent act through it.
  switch (scan_code) {
    case scan::kDelete:
      if (cursor_ < line_.size()) erase_locked(cursor_, 1);
      return;
    case scan::kLeft:
      act_char_locked(29);
      return;
    case scan::kRight:
      act_char_locked(28);
      return;
    case scan::kHome:
      act_char_locked(11);
      return;
    case scan::kEnd:
      act_char_locked(14);
      return;
    case scan::kCtrlLeft:
      act_char_locked(2);
      return;
    case scan::kCtrlRight:
      act_char_locked(6);
      return;
    case scan::kCtrlEnd:
      act_char_locked(5);
      return;
    case scan::kInsert:
      act_char_locked(18);
      return;
    case scan::kUp:
    case scan::kDown:
    case scan::kPageUp:
    case scan::kPageDown:
      refuse_locked();
      return;
    default:
      if (is_alt_letter(scan_code)) refuse_locked();
      return;  // function keys and the rest: nothing
  }
}

void LineEditor::type_locked(std::uint8_t code) {
  const char c = static_cast<char>(code);
  if (!insert_ && cursor_ < line_.size()) {
    line_[cursor_] = c;
    paint_locked(cursor_, code);
  } else if (line_.size() >= kMaxLength) {
    refuse_locked();
    return;
  } else {
    line_.insert(cursor_, 1, c);
    repaint_from_locked(cursor_, line_.size() - 1);
  }
  ++cursor_;
}

void LineEditor::erase_locked(std::size_t from, std::size_t count) {
  if (from >= line_.size() || count == 0) return;
  const std::size_t old_length = line_.size();
  line_.erase(from, count);
  cursor_ = from;
  repaint_from_locked(from, old_length);
}

void LineEditor::word_left_locked() {
  std::size_t p = cursor_;
  while (p > 0 && !is_word_code(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  while (p > 0 && is_word_code(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  cursor_ = p;
}

void LineEditor::word_right_locked() {
  std::size_t p = cursor_;
  while (p < line_.size() && is_word_code(static_cast<std::uint8_t>(line_[p]))) ++p;
  while (p < line_.size() && !is_word_code(static_cast<std::uint8_t>(line_[p]))) ++p;
  cursor_ = p;
}

LineEditor::Place LineEditor::place_locked(std::size_t position) {
  const ModeGeometry& g = con_.geo_locked();
  const auto columns = static_cast<std::size_t>(g.columns);
  const std::size_t offset = static_cast<std::size_t>(start_column_ - 1) + position;
  const std::size_t screen_row = offset / columns;
  // The line flows onto a new row the way text output does: a newline from the row above,
  // scrolling the scrolling area (and every row of the line in it) when that row is its bottom
  // or the last row.
  while (rows_.size() <= screen_row) {
    const int above = rows_.back();
    if (above >= g.scroll_bottom) {
      con_.scroll_locked();
      for (int& r : rows_) {
        if (r <= g.scroll_bottom) --r;
      }
      rows_.push_back(g.scroll_bottom);
    } else {
      rows_.push_back(above + 1);
    }
  }
  return {rows_[screen_row], static_cast<int>(offset % columns) + 1};
}

void LineEditor::paint_locked(std::size_t position, std::uint8_t code) {
  const Place p = place_locked(position);
  if (p.row >= 1) con_.paint_cell_locked(p.row, p.column, code, con_.color_);
}

void LineEditor::repaint_from_locked(std::size_t from, std::size_t old_length) {
  for (std::size_t q = from; q < line_.size(); ++q) paint_locked(q, static_cast<std::uint8_t>(line_[q]));
  for (std::size_t q = line_.size(); q < old_length; ++q) paint_locked(q, ' ');
}

void LineEditor::park_console_cursor_locked(std::size_t position) {
  const Place p = place_locked(position);
  con_.row_ = p.row >= 1 ? p.row : 1;
  con_.column_ = p.column;
}

void LineEditor::break_stop() {
  {
    std::lock_guard lock(con_.mutex_);
    park_console_cursor_locked(line_.size());
    con_.print_locked(kBreak, false);
  }
  con_.finish_error_stop();
}

bool LineEditor::convert_locked(float& value) {
  // The newline goes from wherever the cursor stands, as on the PC: with the cursor on the
  // first row of a line that wrapped, the messages below land on the line's later rows.
  park_console_cursor_locked(cursor_);
  con_.newline_locked();
  const ParseResult result = parse_number_line(line_);
  std::string_view message;
  switch (result.verdict) {
    case ParseVerdict::kOk:
      value = result.value;
      return true;
    case ParseVerdict::kRedoFromStart:
      break;
    case ParseVerdict::kOverflow:
      message = kOverflow;
      break;
    case ParseVerdict::kTypeMismatch:
      message = kTypeMismatch;
      break;
  }
  con_.newline_locked();
  if (!message.empty()) {
    con_.print_locked(message, true);
    con_.newline_locked();
  }
  con_.print_locked(kRedoFromStart, true);
  con_.newline_locked();
  return false;
}

}  // namespace kazum
