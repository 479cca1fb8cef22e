// input_number's editor: the keys of the editing step, the line's place on the screen, and
// what follows Enter (the conversion, or the bad-input messages).
//
// Keys the editing table leaves open: Ctrl+T (code 20) and a character key of code 0 do
// nothing, and so does any extended key it does not name; none of them touches insert mode.
#include "console/line_editor.h"

#include "console/number_parse.h"

namespace kazum {

namespace {

bool is_word_code(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control codes that type their glyph instead of acting: Ctrl+A, D, O, P, Q, S, V to Z.
bool is_typed_control(std::uint8_t c) {
  return c == 1 || c == 4 || c == 15 || c == 16 || c == 17 || c == 19 || (c >= 22 && c <= 26);
}

constexpr std::string_view kRedoFromStart = "Redo from start";
constexpr std::string_view kOverflow = "Overflow";
constexpr std::string_view kTypeMismatch = "Type mismatch";
constexpr std::string_view kBreak = "*Break*";

}  // namespace

void LineEditor::start(View& v, std::string_view prompt) {
  v.print(prompt, false);
  if (v.column() > v.geometry().columns) v.newline();
  line_.clear();
  line_.reserve(kMaxLength);  // the longest line's room at once, not grown key by key
  cursor_ = 0;
  insert_ = false;
  start_column_ = v.column();
  rows_.assign(1, v.row());
}

LineEditor::CursorMark LineEditor::show_cursor(View& v) {
  const Place p = place(v, cursor_);
  const CursorMark mark{p.row, p.column, insert_, v.color()};
  if (mark.row >= 1) v.xor_cell(mark.row, mark.column, mark.lower_part, mark.color);
  return mark;
}

void LineEditor::hide_cursor(View& v, const CursorMark& mark) {
  if (mark.row >= 1) v.xor_cell(mark.row, mark.column, mark.lower_part, mark.color);
}

LineEditor::Action LineEditor::act(View& v, Key key) {
  switch (key.kind) {
    case Key::Kind::kBreak: return Action::kBreak;
    case Key::Kind::kChar: return act_char(v, key.code);
    case Key::Kind::kExtended: act_extended(v, key.code); break;
  }
  return Action::kEdit;
}

LineEditor::Action LineEditor::act_char(View& v, std::uint8_t code) {
  if (code >= 32 || is_typed_control(code)) {
    type(v, code);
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
        erase(v, cursor_, 1);
      } else {
        erase(v, 0, 1);  // at the start it takes the character under the cursor
      }
      return Action::kEdit;
    case 9:  // Tab, Ctrl+I
      for (std::size_t n = 8 - cursor_ % 8; n > 0; --n) type(v, ' ');
      return Action::kEdit;
    case 2:  // Ctrl+B: word left
      insert_ = false;
      word_left();
      return Action::kEdit;
    case 6:  // Ctrl+F: word right
      insert_ = false;
      word_right();
      return Action::kEdit;
    case 5:  // Ctrl+E: delete to the end
      insert_ = false;
      erase(v, cursor_, line_.size() - cursor_);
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
      erase(v, 0, line_.size());
      return Action::kEdit;
    case 28:  // Ctrl+\: right
      insert_ = false;
      if (cursor_ < line_.size()) {
        ++cursor_;
      } else {
        type(v, ' ');  // at the end a blank is added, as if typed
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
      v.beep();
      return Action::kEdit;
    default:  // 0 and Ctrl+T (20)
      return Action::kEdit;
  }
}

void LineEditor::act_extended(View& v, std::uint8_t scan_code) {
  // The keys with a Ctrl equivalent act through it.
  switch (scan_code) {
    case scan::kDelete:
      if (cursor_ < line_.size()) erase(v, cursor_, 1);
      return;
    case scan::kLeft: act_char(v, 29); return;
    case scan::kRight: act_char(v, 28); return;
    case scan::kHome: act_char(v, 11); return;
    case scan::kEnd: act_char(v, 14); return;
    case scan::kCtrlLeft: act_char(v, 2); return;
    case scan::kCtrlRight: act_char(v, 6); return;
    case scan::kCtrlEnd: act_char(v, 5); return;
    case scan::kInsert: act_char(v, 18); return;
    case scan::kUp:
    case scan::kDown:
    case scan::kPageUp:
    case scan::kPageDown: v.beep(); return;
    default:
      if (scan::is_alt_letter(scan_code)) v.beep();
      return;  // function keys and the rest: nothing
  }
}

void LineEditor::type(View& v, std::uint8_t code) {
  const char c = static_cast<char>(code);
  if (!insert_ && cursor_ < line_.size()) {
    line_[cursor_] = c;
    paint(v, cursor_, code);
  } else if (line_.size() >= kMaxLength) {
    v.beep();
    return;
  } else {
    line_.insert(cursor_, 1, c);
    repaint_from(v, cursor_, line_.size() - 1);
  }
  ++cursor_;
}

void LineEditor::erase(View& v, std::size_t from, std::size_t count) {
  if (from >= line_.size() || count == 0) return;
  const std::size_t old_length = line_.size();
  line_.erase(from, count);
  cursor_ = from;
  repaint_from(v, from, old_length);
}

void LineEditor::word_left() {
  std::size_t p = cursor_;
  while (p > 0 && !is_word_code(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  while (p > 0 && is_word_code(static_cast<std::uint8_t>(line_[p - 1]))) --p;
  cursor_ = p;
}

void LineEditor::word_right() {
  std::size_t p = cursor_;
  while (p < line_.size() && is_word_code(static_cast<std::uint8_t>(line_[p]))) ++p;
  while (p < line_.size() && !is_word_code(static_cast<std::uint8_t>(line_[p]))) ++p;
  cursor_ = p;
}

LineEditor::Place LineEditor::place(View& v, std::size_t position) {
  const ModeGeometry& g = v.geometry();
  const auto columns = static_cast<std::size_t>(g.columns);
  const std::size_t offset = static_cast<std::size_t>(start_column_ - 1) + position;
  const std::size_t screen_row = offset / columns;
  // The line flows onto a new row the way text output does: a newline from the row above,
  // scrolling the scrolling area (and every row of the line in it) when that row is its bottom
  // or the last row.
  while (rows_.size() <= screen_row) {
    const int above = rows_.back();
    if (above >= g.scroll_bottom) {
      v.scroll();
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

void LineEditor::paint(View& v, std::size_t position, std::uint8_t code) {
  const Place p = place(v, position);
  if (p.row >= 1) v.paint_cell(p.row, p.column, code);
}

void LineEditor::repaint_from(View& v, std::size_t from, std::size_t old_length) {
  for (std::size_t q = from; q < line_.size(); ++q)
    paint(v, q, static_cast<std::uint8_t>(line_[q]));
  for (std::size_t q = line_.size(); q < old_length; ++q) paint(v, q, ' ');
}

void LineEditor::park_cursor(View& v, std::size_t position) {
  const Place p = place(v, position);
  v.move_cursor(p.row >= 1 ? p.row : 1, p.column);
}

void LineEditor::write_break(View& v) {
  park_cursor(v, line_.size());
  v.print(kBreak, false);
}

std::optional<float> LineEditor::finish(View& v) {
  // The newline goes from wherever the cursor stands, as on the PC: with the cursor on the
  // first row of a line that wrapped, the messages below land on the line's later rows.
  park_cursor(v, cursor_);
  v.newline();
  const ParseResult result = parse_number_line(line_);
  std::string_view message;
  switch (result.verdict) {
    case ParseVerdict::kOk: return result.value;
    case ParseVerdict::kRedoFromStart: break;
    case ParseVerdict::kOverflow: message = kOverflow; break;
    case ParseVerdict::kTypeMismatch: message = kTypeMismatch; break;
  }
  v.newline();
  if (!message.empty()) {
    v.print(message, true);
    v.newline();
  }
  v.print(kRedoFromStart, true);
  v.newline();
  return std::nullopt;
}

}  // namespace kazum
