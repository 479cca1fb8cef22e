// Conversion of a typed line to a number, as the line editor's Enter does it. Pure: text in,
// value or one of the three bad-input verdicts out.
//
// The grammar, after blanks at the start:
//   &H hex digits | &O octal digits | & octal digits    (no blanks inside)
//   [+|-] digits [. digits] [E|e|D|d [+|-] digits]      (blanks inside ignored: "1 2" is 12)
// then an optional type mark directly after the last character of the number (! # % &), then
// only blanks to the end of the line.
//
// Choices where the rules leave room (kept on purpose):
// - "Blank" means any of 32, 9, 10 and 13, at the start, inside a decimal number and at the
//   end alike. The editor itself can only put code 32 into a line.
// - Every part of a decimal number is optional: "", "+", "-", ".", "-.", "E5" are all 0.
//   "&", "&H" and "&O" with no digits are 0 as well. Zero is always +0.
// - A mark must touch the number: "12%" is 12, "12 %" is not one number.
// - &H and &O values are whole numbers in their base, of any size, rounded to binary32 like
//   decimal ones: &HFFFF is 65535, &H10000 and &O200000 are 65536, and only a value that rounds
//   past the largest binary32 is an Overflow. Leading zeros do not count.
// - "%" needs a whole number from -32768 to 32767: decimal written without point or exponent,
//   or an &H/&O value up to &H7FFF; otherwise Type mismatch, even when the digits are too many
//   to fit. "&" takes any whole number, and &H/&O values are always whole.
// - Verdicts rank: not one number (Redo from start) before a misplaced mark (Type mismatch)
//   before a value too large (Overflow). "1E39x" is Redo from start, "1E39%" Type mismatch.
// - Decimal values are rounded once, correctly, to binary32 (ties to even), however many
//   digits were typed. Rounding up to infinity is an Overflow (3.4028235E38 is accepted,
//   3.4028236E38 is not); a tiny value that rounds to zero is 0, not an error.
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

// `line` holds code page 437 codes as typed (the editor's are at most 255; any length works).
ParseResult parse_number_line(std::string_view line);

}  // namespace kazum
