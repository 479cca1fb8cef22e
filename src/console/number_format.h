// The console's number format for single-precision reals: 7 significant digits, no trailing
// zeros, exponent form outside the fixed range.
#pragma once

#include <cstdint>
#include <string>

namespace kazum {

// The number form alone: "246", "12.5", ".05", "1E+07", "1.5E-07". Zero (also -0) is "0".
std::string number_form(float value);

// What print_number writes before its newline: sign place ("-" or a blank), form, one blank.
std::string number_text(float value);

// What print_integer writes: "-5 ", " 0 ", " 23 ".
std::string integer_text(std::int16_t value);

}  // namespace kazum
