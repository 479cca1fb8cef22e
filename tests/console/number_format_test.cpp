/*
 * Checks how numbers turn into printed text. number_form gives the bare digits, in fixed or
 * exponent form, while number_text and integer_text put a place for the sign in front and a blank
 * behind. The cases for the bare form are tables run through one parameterized test, which tries
 * each value with both signs; the finished texts are compared directly.
 */
#include "console/number_format.h"
#include "support/param_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kazum {
namespace {

struct FormCase {
  // The literal is rounded to a float first, and the form follows what is stored: 99999995.0f is
  // kept as 99999992, which gives 9.999999E+07 and not 1E+08.
  float value;
  const char* form;
};

// The hexadecimal form shows the exact float. The usual six digits would print 1.9999999f as 2 and
// hide the difference.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << std::hexfloat << c.value << std::defaultfloat << " (" << c.value << ") -> " << c.form;
}

class NumberForm : public testing::TestWithParam<FormCase> {};

TEST_P(NumberForm, Matches) {
  EXPECT_EQ(number_form(GetParam().value), GetParam().form);
  // The form carries no sign, so the negated value must give the same text.
  EXPECT_EQ(number_form(-GetParam().value), GetParam().form);
}

// At most seven significant digits remain: 123.45678 becomes 123.4568. No zero is written before
// the point. 0.0000001 still fits in seven decimal places, but 0.00000015 would need eight and so
// takes the exponent form.
INSTANTIATE_TEST_SUITE_P(
    Examples, NumberForm,
    testing::Values(FormCase{246.0f, "246"}, FormCase{12.5f, "12.5"}, FormCase{0.5f, ".5"},
                    FormCase{0.05f, ".05"}, FormCase{123.4567f, "123.4567"},
                    FormCase{123.45678f, "123.4568"}, FormCase{10000000.0f, "1E+07"},
                    FormCase{0.0000001f, ".0000001"}, FormCase{0.00000015f, "1.5E-07"},
                    FormCase{0.00000001f, "1E-08"}),
    test::PrintedName());

// Rounding happens on the float's exact value, half up at the eighth digit.
INSTANTIATE_TEST_SUITE_P(
    Rounding, NumberForm,
    testing::Values(FormCase{1234566.5f, "1234567"},  // exactly half: up, not to even
                    FormCase{1234567.5f, "1234568"}, FormCase{1234567.25f, "1234567"},
                    FormCase{1.0000005f, "1"},  // really 1.00000047683...
                    FormCase{0.1f, ".1"},       // really 0.100000001490...
                    FormCase{100.0f, "100"}, FormCase{1.0f, "1"}, FormCase{7.0f, "7"},
                    FormCase{0.99999994f, ".9999999"},  // the float just below 1
                    // A carry that adds a digit: 0.0099999997764... -> .01
                    FormCase{0.01f, ".01"},
                    FormCase{99999.9921875f, "99999.99"},  // the float just below 100000
                    FormCase{1.9999999f, "2"},  // 1.99999988..., carried through every digit
                    FormCase{9.9999997e-6f, ".00001"},  // would be 9.999999E-06 without the carry
                    FormCase{99999997952.0f, "1E+11"}, FormCase{1e38f, "1E+38"}),
    test::PrintedName());  // really 9.99999968e37

// Where the fixed form ends and the exponent form starts, on both sides.
INSTANTIATE_TEST_SUITE_P(
    ExponentBoundaries, NumberForm,
    testing::Values(FormCase{1234567.0f, "1234567"}, FormCase{9999999.0f, "9999999"},
                    FormCase{12345678.0f, "1.234568E+07"}, FormCase{99999995.0f, "9.999999E+07"},
                    FormCase{1000000.0f, "1000000"}, FormCase{1234560.0f, "1234560"},
                    FormCase{123456.7f, "123456.7"}, FormCase{12345.67f, "12345.67"},
                    FormCase{0.0000012f, ".0000012"}, FormCase{0.000001234567f, "1.234567E-06"},
                    FormCase{0.00000012f, "1.2E-07"}, FormCase{0.00000001234567f, "1.234567E-08"},
                    FormCase{0.1234567f, ".1234567"}, FormCase{0.01234567f, "1.234567E-02"},
                    FormCase{1e10f, "1E+10"}),
    test::PrintedName());

// Below the smallest normal float fewer bits are left, so 1e-40f is stored as about 9.999946E-41.
// The text shows that stored value, not the literal.
INSTANTIATE_TEST_SUITE_P(
    Extremes, NumberForm,
    testing::Values(FormCase{std::numeric_limits<float>::max(), "3.402823E+38"},
                    FormCase{std::numeric_limits<float>::min(), "1.175494E-38"},
                    FormCase{1e-40f, "9.999946E-41"},  // a denormal
                    FormCase{std::numeric_limits<float>::denorm_min(), "1.401298E-45"}),
    test::PrintedName());

// The first place holds a minus or a blank, so numbers of either sign line up. Negative zero gets
// the blank: the sign place follows the value, not the sign bit.
TEST(NumberText, SignPlaceAndTrailingBlank) {
  EXPECT_EQ(number_text(246.0f), " 246 ");
  EXPECT_EQ(number_text(-0.5f), "-.5 ");
  EXPECT_EQ(number_text(0.0f), " 0 ");
  EXPECT_EQ(number_text(-0.0f), " 0 ");
  EXPECT_EQ(number_text(-1e-8f), "-1E-08 ");
}

// The game never makes these; they must still give something readable.
TEST(NumberText, InfinityAndNan) {
  EXPECT_EQ(number_text(std::numeric_limits<float>::infinity()), " INF ");
  EXPECT_EQ(number_text(-std::numeric_limits<float>::infinity()), "-INF ");
  EXPECT_EQ(number_text(std::numeric_limits<float>::quiet_NaN()), " NAN ");
}

// -32768 has no positive counterpart in 16 bits, so dropping its sign needs a wider type; this
// case guards that.
TEST(IntegerText, SignPlaceAndTrailingBlank) {
  struct Case {
    std::int16_t value;
    const char* text;
  };
  constexpr Case kCases[] = {{23, " 23 "},       {0, " 0 "},          {-5, "-5 "},
                             {32767, " 32767 "}, {-32768, "-32768 "}, {100, " 100 "}};
  for (const Case& c : kCases) EXPECT_EQ(integer_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace kazum
