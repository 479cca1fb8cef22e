// Conversion of a typed line to a number, as the line editor's Enter does it. Pure: text in,
// value or one of the three bad-input verdicts out.
#pragma once

#include <string_view>

namespace kazum {

enum class ParseVerdict {
  kOk,
  kRedoFromStart,  // not one number
  kOverflow,       // too large for a single-precision real
  kTypeMismatch,   // a type mark where it may not stand
};

struct ParseResult {
  ParseVerdict verdict = ParseVerdict::kOk;
  float value = 0.0f;  // meaningful only when verdict is kOk
};

// `line` holds code page 437 codes as typed (at most 255 of them).
ParseResult parse_number_line(std::string_view line);

}  // namespace kazum
