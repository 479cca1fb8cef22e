#include "console/number_format.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "console/bit_cast.h"

namespace kazum {

namespace {

constexpr int kSignificantDigits = 7;

// A decimal value `digits` times 10 to the power `exponent`; digits most significant first, as
// characters.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The exact decimal value of a finite, non-zero binary32 magnitude. A binary32 is m * 2^e with
// m < 2^24 and -149 <= e <= 104, so at most about 112 digits: a little schoolbook arithmetic on
// a digit vector is enough and does not lean on the C library's conversions.
Decimal exact_decimal(float magnitude) {
  const std::uint32_t bits = kazum::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  int exp2 = -149;  // denormals
  if (biased != 0) {
    mantissa |= 0x800000;
    exp2 = static_cast<int>(biased) - 150;
  }
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++exp2;
  }

  std::vector<unsigned> little;  // least significant digit first
  for (std::uint32_t m = mantissa; m != 0; m /= 10) little.push_back(m % 10);
  // 2^-k = 5^k * 10^-k: scale by 5 for negative powers, by 2 for positive ones.
  const unsigned factor = exp2 < 0 ? 5 : 2;
  for (int i = 0; i < std::abs(exp2); ++i) {
    unsigned carry = 0;
    for (unsigned& d : little) {
      const unsigned v = d * factor + carry;
      d = v % 10;
      carry = v / 10;
    }
    if (carry != 0) little.push_back(carry);
  }

  Decimal out;
  out.exponent = exp2 < 0 ? exp2 : 0;
  for (auto it = little.rbegin(); it != little.rend(); ++it) {
    out.digits.push_back(static_cast<char>('0' + *it));
  }
  return out;
}

// Rounds to 7 significant digits, an eighth digit of 5 or more rounding up (on the exact value,
// so this is round half up), then drops trailing zeros.
Decimal round_significant(Decimal d) {
  const int length = static_cast<int>(d.digits.size());
  if (length > kSignificantDigits) {
    const bool up = d.digits[kSignificantDigits] >= '5';
    d.digits.resize(kSignificantDigits);
    d.exponent += length - kSignificantDigits;
    if (up) {
      int i = kSignificantDigits - 1;
      while (i >= 0 && d.digits[static_cast<unsigned>(i)] == '9') {
        d.digits[static_cast<unsigned>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++d.digits[static_cast<unsigned>(i)];
      } else {
        // 9999999|5.. carried into a new leading digit: 1000000 with the exponent one up.
        d.digits.insert(d.digits.begin(), '1');
        d.digits.pop_back();
        ++d.exponent;
      }
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

std::string two_digit_exponent(int value) {
  std::string text = value < 0 ? "-" : "+";
  const int magnitude = std::abs(value);
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

}  // namespace

std::string number_form(float value) {
  // The game never produces these; they get a readable form rather than digits.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return "INF";
  if (value == 0.0f) return "0";

  const Decimal d = round_significant(exact_decimal(std::fabs(value)));
  const std::string& digits = d.digits;
  const int n = static_cast<int>(digits.size());
  const int e = d.exponent;
  const int point = e + n;  // digits before the decimal point

  // Built by appending: gcc 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string text;
  if (std::abs(e) > kSignificantDigits || point > kSignificantDigits) {
    text.push_back(digits[0]);
    if (n > 1) text.append(".").append(digits, 1);
    return text.append("E").append(two_digit_exponent(point - 1));
  }
  if (point <= 0) {
    return text.append(".").append(static_cast<std::size_t>(-point), '0').append(digits);
  }
  if (e >= 0) return text.append(digits).append(static_cast<std::size_t>(e), '0');
  const auto split = static_cast<std::size_t>(point);
  return text.append(digits, 0, split).append(".").append(digits, split);
}

std::string number_text(float value) {
  std::string text(value < 0.0f ? "-" : " ");
  return text.append(number_form(value)).append(" ");
}

std::string integer_text(std::int16_t value) {
  // Widened first so that -32768 negates without overflow.
  const int wide = value;
  std::string text(wide < 0 ? "-" : " ");
  return text.append(std::to_string(wide < 0 ? -wide : wide)).append(" ");
}

}  // namespace kazum
