// The kinds of screen landmark (support/landmarks.h, generated from support/landmarks.json).
#pragma once

#include <string_view>

namespace kazum::test {

struct Place {  // a cell
  int row;
  int column;
};
struct Span {  // `length` cells of a row from a column
  int row;
  int column;
  int length;
};
struct TextAt {  // a text at a place, drawn in a colour
  int row;
  int column;
  std::string_view text;
  int color;
};

}  // namespace kazum::test
