// std::bit_cast for every toolchain the console is built with (some C++20 libraries lack it).
// The compiler builtin behind it is what the standard one uses, so it works in constant
// expressions too.
#pragma once

#include <type_traits>

namespace kazum {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bit_cast needs types of one size");
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}

}  // namespace kazum
