// Readable, stable names for parameterised cases, made from the parameter's printed form (its
// PrintTo): letters and digits kept, every other run of characters one underscore, a minus sign
// before a digit spelt "minus"; a printed form with no letter or digit at all is spelt out
// character by character ("blank", "plus", "point"...). The case's index comes first and keeps
// the names unique.
// Every parameter type named this way needs a PrintTo, or the name would show raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace kazum::test {

struct PrintedName {
  static std::string spelt(unsigned char c) {
    switch (c) {
      case ' ': return "blank";
      case '\t': return "tab";
      case '\n': return "lf";
      case '\r': return "cr";
      case '+': return "plus";
      case '-': return "minus";
      case '.': return "point";
      case ',': return "comma";
      case '%': return "percent";
      case '&': return "amp";
      case '!': return "bang";
      case '#': return "hash";
      case '"': return "";
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        return std::string("x") + kHex[c >> 4] + kHex[c & 15];
      }
    }
  }

  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    const std::string printed = testing::PrintToString(info.param);
    std::string name = std::to_string(info.index);
    bool gap = true;
    for (std::size_t i = 0; i < printed.size() && name.size() < 64; ++i) {
      const auto c = static_cast<unsigned char>(printed[i]);
      const bool minus = c == '-' && i + 1 < printed.size() &&
                         std::isdigit(static_cast<unsigned char>(printed[i + 1]));
      if (!minus && !(c < 128 && std::isalnum(c))) {
        gap = true;
        continue;
      }
      if (gap) name += '_';
      gap = false;
      if (minus) {
        name += "minus";
        gap = true;
      } else {
        name += static_cast<char>(c);
      }
    }
    if (name == std::to_string(info.index)) {
      for (std::size_t i = 0; i < printed.size() && name.size() < 64; ++i) {
        const std::string word = spelt(static_cast<unsigned char>(printed[i]));
        if (!word.empty()) name += "_" + word;
      }
      if (name == std::to_string(info.index)) name += "_empty";
    }
    return name;
  }
};

}  // namespace kazum::test
