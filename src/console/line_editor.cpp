// STUB: replaced by the real line editor.
#include "console/console.h"
#include "console/number_parse.h"
namespace kazum {
float Console::input_number(std::string_view prompt) {
  print_text(prompt);
  std::string line;
  for (;;) { std::string k = wait_key(); if (k == "\r") break; line += k; print_text(k); }
  print_line("");
  return parse_number_line(line).value;
}
}
