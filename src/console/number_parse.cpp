#include "console/number_parse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kazum {
namespace {

// Far past anything binary32 can hold even with 255 digits on either side of the point, and
// far from overflowing the 64-bit sums below.
constexpr std::int64_t kExponentLimit = 1'000'000;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_mark(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What the scanners hand over: where the number's text ends (a mark may stand right there)
// and what the mark rules need to know about it.
struct Scanned {
  std::size_t end = 0;
  bool whole = true;    // written without point or exponent
  bool fits_16 = true;  // whole and within -32768..32767 (for "%")
  bool overflow = false;
  float value = 0.0f;
};

// &H.., &O.., &.. starting at the "&": a whole number in base 16 or 8, however many digits.
// Each digit adds 4 or 3 exact bits; the value is rounded once to binary32 from its leading 64
// bits and a sticky bit for everything below them.
Scanned scan_based(std::string_view s, std::size_t i) {
  ++i;
  int bits_per_digit = 3;
  if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
    bits_per_digit = 4;
    ++i;
  } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
    ++i;
  }
  const int base = 1 << bits_per_digit;
  std::uint64_t top = 0;     // the leading bits of the value, at most 64 of them
  int width = 0;             // how many bits `top` holds (leading zeros never count)
  std::int64_t dropped = 0;  // bits shifted out below `top`
  bool sticky = false;       // whether any dropped bit was 1
  for (; i < s.size(); ++i) {
    const int d = hex_value(s[i]);
    if (d < 0 || d >= base) break;
    for (int b = bits_per_digit - 1; b >= 0; --b) {
      const unsigned bit = (static_cast<unsigned>(d) >> b) & 1u;
      if (width < 64) {
        top = (top << 1) | bit;
        if (top != 0) ++width;
      } else {
        sticky = sticky || bit != 0;
        ++dropped;
      }
    }
  }
  Scanned out;
  out.end = i;
  if (width == 0) return out;  // no digits, or only zeros
  // Round `top` to 24 significant bits, ties to even, then scale back by what was dropped.
  const int excess = width > 24 ? width - 24 : 0;
  std::uint64_t mantissa = top >> excess;
  if (excess > 0) {
    const std::uint64_t rest = top & ((std::uint64_t{1} << excess) - 1);
    const std::uint64_t half = std::uint64_t{1} << (excess - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1u) != 0))) ++mantissa;
  }
  const std::int64_t scale = excess + dropped;  // value = mantissa * 2^scale
  // mantissa < 2^25 here; binary32 holds up to (2^24 - 1) * 2^104.
  const std::int64_t top_bit = scale + (mantissa >> 24 != 0 ? 24 : 23);
  if (top_bit >= 128) {
    out.overflow = true;
    out.fits_16 = false;
    return out;
  }
  out.value = std::ldexp(static_cast<float>(mantissa), static_cast<int>(scale));
  out.fits_16 = scale == 0 && mantissa <= 32767;
  return out;
}

Scanned scan_decimal(std::string_view s, std::size_t i) {
  Scanned out;
  const std::size_t n = s.size();
  auto skip_blanks = [&] {
    while (i < n && is_blank(s[i])) ++i;
  };

  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
    out.end = i;
  }

  std::string digits;         // significant digits, leading zeros dropped
  std::int64_t exponent = 0;  // value = digits * 10^exponent
  auto take_digit = [&](bool after_point) {
    if (!(digits.empty() && s[i] == '0')) digits.push_back(s[i]);
    if (after_point) --exponent;
    ++i;
    out.end = i;
  };

  for (skip_blanks(); i < n && is_digit(s[i]); skip_blanks()) take_digit(false);
  if (i < n && s[i] == '.') {
    out.whole = false;
    ++i;
    out.end = i;
    for (skip_blanks(); i < n && is_digit(s[i]); skip_blanks()) take_digit(true);
  }
  if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    out.whole = false;
    ++i;
    out.end = i;
    skip_blanks();
    bool exponent_negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      exponent_negative = s[i] == '-';
      ++i;
      out.end = i;
    }
    std::int64_t written = 0;
    for (skip_blanks(); i < n && is_digit(s[i]); skip_blanks()) {
      if (written < kExponentLimit) written = written * 10 + (s[i] - '0');
      ++i;
      out.end = i;
    }
    exponent += exponent_negative ? -written : written;
  }

  // Trailing zeros only stretch the digit string; fold them into the exponent.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }

  if (out.whole) {
    // Without point or exponent the digits are the integer itself.
    const std::size_t length = digits.size() + static_cast<std::size_t>(exponent);
    if (length > 5) {
      out.fits_16 = false;
    } else {
      std::string integer = digits + std::string(static_cast<std::size_t>(exponent), '0');
      int magnitude = 0;
      for (char c : integer) magnitude = magnitude * 10 + (c - '0');
      out.fits_16 = negative ? magnitude <= 32768 : magnitude <= 32767;
    }
  } else {
    out.fits_16 = false;
  }

  if (digits.empty()) return out;  // no digits, or only zeros: +0

  // Order of magnitude: value lies in [10^(m-1), 10^m). Far outside binary32's range either
  // way there is nothing to round.
  const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + exponent;
  if (magnitude > 40) {
    out.overflow = true;
    return out;
  }
  if (magnitude < -50) return out;

  std::string text = negative ? "-" : "";
  text += digits;
  text += 'e';
  text += std::to_string(exponent);
  // strtof rounds correctly (glibc and musl alike) and, with neither a point nor a sign of the
  // locale in the text, reads it the same in every locale.
  const float value = std::strtof(text.c_str(), nullptr);
  if (std::isinf(value)) {
    out.overflow = true;
    return out;
  }
  if (value == 0.0f) return out;  // below the smallest subnormal: +0
  out.value = value;
  return out;
}

}  // namespace

ParseResult parse_number_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;

  const bool based = i < line.size() && line[i] == '&';
  const Scanned number = based ? scan_based(line, i) : scan_decimal(line, i);

  i = number.end;
  char mark = 0;
  if (i < line.size() && is_mark(line[i])) mark = line[i++];
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i != line.size()) return {ParseVerdict::kRedoFromStart, 0.0f};

  const bool mark_ok = mark == '%' ? number.fits_16 : mark == '&' ? (based || number.whole) : true;
  if (!mark_ok) return {ParseVerdict::kTypeMismatch, 0.0f};
  if (number.overflow) return {ParseVerdict::kOverflow, 0.0f};
  return {ParseVerdict::kOk, number.value};
}

}  // namespace kazum
