// Fuzzes the typed-number conversion against its contract: it never crashes; the verdict is one
// of the four; an accepted value is finite and is what the text says, rounded to binary32. The
// reference here is deliberately built another way (strip the blanks, hand the rest to strtold
// in 64-bit-mantissa long double, &H/&O digits as a hexadecimal float), so it shares no code with
// the parser.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/number_parse.h"

namespace {

using kazum::ParseResult;
using kazum::ParseVerdict;

[[noreturn]] void fail(std::string_view input, const char* what, const ParseResult& r) {
  std::fprintf(stderr, "contract broken: %s\ninput (%zu bytes): \"", what, input.size());
  for (unsigned char c : input) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "\"\nverdict %d value %.9g\n", static_cast<int>(r.verdict),
               static_cast<double>(r.value));
  std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// 2^128 - 2^103: the midpoint between FLT_MAX and 2^128; anything from there up overflows.
const long double kOverflowEdge = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);

// True when `ref` (exact to long double precision) rounds to `v` under binary32 rounding.
bool rounds_to(long double ref, float v) {
  const long double below = std::nextafterf(v, -INFINITY);
  const long double above = std::isinf(std::nextafterf(v, INFINITY))
                                ? std::ldexp(1.0L, 128)
                                : static_cast<long double>(std::nextafterf(v, INFINITY));
  const long double lo = (static_cast<long double>(v) + below) / 2;
  const long double hi = (static_cast<long double>(v) + above) / 2;
  const long double slack = std::fabs(ref) * std::ldexp(1.0L, -60);
  return ref >= lo - slack && ref <= hi + slack;
}

// &H / &O / & forms: the digit run rewritten as a C hexadecimal float ("0x...p0"; octal digits
// regrouped through a string of bits) and read by strtold, exact to its 64-bit mantissa.
void check_based(std::string_view in, std::string_view rest, const ParseResult& r) {
  int base = 8;
  std::size_t i = 1;
  if (i < rest.size() && (rest[i] == 'H' || rest[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < rest.size() && (rest[i] == 'O' || rest[i] == 'o')) {
    ++i;
  }
  std::size_t j = i;
  const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "01234567";
  while (j < rest.size() && rest[j] != '\0' && std::strchr(digits, rest[j]) != nullptr) ++j;
  std::string hex(rest.substr(i, j - i));
  if (base == 8) {
    std::string bits;
    for (char c : hex) {
      const int d = c - '0';
      for (int b = 2; b >= 0; --b) bits.push_back(((d >> b) & 1) != 0 ? '1' : '0');
    }
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    hex.clear();
    for (std::size_t k = 0; k < bits.size(); k += 4) {
      hex.push_back("0123456789abcdef"[std::stoi(bits.substr(k, 4), nullptr, 2)]);
    }
  }
  const long double ref = hex.empty() ? 0.0L : std::strtold(("0x" + hex + "p0").c_str(), nullptr);
  const bool too_big = ref >= kOverflowEdge;
  // After the digits: one mark at most, touching them, then blanks only.
  std::size_t k = j;
  char mark = 0;
  if (k < rest.size() && rest[k] != '\0' && std::strchr("!#%&", rest[k]) != nullptr)
    mark = rest[k++];
  while (k < rest.size() && blank(rest[k])) ++k;
  const bool one_number = k == rest.size();

  const ParseVerdict expect_verdict = !one_number                     ? ParseVerdict::kRedoFromStart
                                      : mark == '%' && ref > 32767.0L ? ParseVerdict::kTypeMismatch
                                      : too_big                       ? ParseVerdict::kOverflow
                                                                      : ParseVerdict::kOk;
  if (r.verdict != expect_verdict) fail(in, "wrong verdict for a based number", r);
  if (r.verdict == ParseVerdict::kOk && !rounds_to(ref, r.value)) {
    fail(in, "based value is not the whole number rounded to binary32", r);
  }
}

// Decimal forms: every blank removed, D read as E, a final mark dropped.
void check_decimal(std::string_view in, std::string_view rest, const ParseResult& r) {
  std::string s;
  for (char c : rest) {
    if (blank(c)) continue;
    s.push_back(c == 'd' || c == 'D' ? 'e' : c == 'E' ? 'e' : c);
  }
  char mark = 0;
  if (!s.empty() && std::strchr("!#%&", s.back()) != nullptr) {
    mark = s.back();
    s.pop_back();
  }
  const bool whole = s.find_first_of(".e") == std::string::npos;

  // Well formed: [sign] digits [. digits] [e [sign] digits], every part optional.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa_digits = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  bool well_formed = i == s.size();
  if (i < s.size() && s[i] == 'e') {
    const std::size_t exponent_at = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const bool exponent_digits = digits() > 0;
    well_formed = i == s.size();
    if (!exponent_digits) s.resize(exponent_at);  // a bare "e" adds nothing; strtold wants digits
  }

  if (r.verdict == ParseVerdict::kOk) {
    if (!well_formed) fail(in, "accepted a line that is not one number", r);
    if ((mark == '%' || mark == '&') && !whole)
      fail(in, "accepted % or & after a point or exponent", r);
    if (mantissa_digits == 0) {
      if (r.value != 0.0f) fail(in, "a line without digits must be 0", r);
      return;
    }
    char* end = nullptr;
    const long double ref = std::strtold(s.c_str(), &end);
    if (end != s.c_str() + s.size()) fail(in, "reference could not read the number", r);
    if (mark == '%' && (ref < -32768.0L || ref > 32767.0L)) fail(in, "accepted % past 16 bits", r);
    if (std::fabs(ref) > kOverflowEdge * (1 + std::ldexp(1.0L, -60))) {
      fail(in, "accepted a value that overflows binary32", r);
    }
    if (!rounds_to(ref, r.value)) fail(in, "value is not the text rounded to binary32", r);
  } else if (r.verdict == ParseVerdict::kOverflow && mantissa_digits > 0 && well_formed) {
    const long double ref = std::strtold(s.c_str(), nullptr);
    if (std::fabs(ref) < kOverflowEdge * (1 - std::ldexp(1.0L, -60))) {
      fail(in, "Overflow for a value binary32 can hold", r);
    }
  }

  // A plain number with no blank, mark or odd character at all must not be turned away.
  const bool plain =
      rest.size() == s.size() && rest.find_first_of("dD!#%&") == std::string_view::npos;
  if (plain && well_formed && r.verdict != ParseVerdict::kOk &&
      r.verdict != ParseVerdict::kOverflow) {
    fail(in, "turned away a plain number", r);
  }
}

void check_line(std::string_view in) {
  const ParseResult r = kazum::parse_number_line(in);
  switch (r.verdict) {
    case ParseVerdict::kOk:
    case ParseVerdict::kRedoFromStart:
    case ParseVerdict::kOverflow:
    case ParseVerdict::kTypeMismatch: break;
    default: fail(in, "verdict outside the four", r);
  }
  if (r.verdict == ParseVerdict::kOk && !std::isfinite(r.value)) fail(in, "value not finite", r);

  std::size_t start = 0;
  while (start < in.size() && blank(in[start])) ++start;
  const std::string_view rest = in.substr(start);
  if (!rest.empty() && rest[0] == '&') {
    check_based(in, rest, r);
  } else {
    check_decimal(in, rest, r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  check_line(in);

  // The first four bytes as a float: its shortest faithful text must read back as itself.
  if (size >= 4) {
    float f = 0.0f;
    std::memcpy(&f, data, sizeof f);
    if (std::isfinite(f)) {
      char text[64];
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
      const ParseResult r = kazum::parse_number_line(text);
      if (r.verdict != ParseVerdict::kOk || r.value != f) fail(text, "round trip of a float", r);
    }
  }
  return 0;
}
