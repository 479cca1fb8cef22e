// Code page 437 <-> Unicode, for the edges only (keyboard text input, readable test dumps).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kazum {

// The Unicode character each code shows; codes 1..31 and 127 are the graphic symbols, codes 0,
// 32 and 255 are blank (U+0020 for 0 and 32, U+00A0 for 255).
extern const std::array<char32_t, 256> kCp437ToUnicode;

// The code that shows `c`, if any.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Decodes the UTF-8 character at `pos`, advancing `pos` past it. Malformed input (a bad lead or
// continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF) yields
// nullopt after skipping one byte, so decoding always moves on. `pos` must be below s.size().
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos);

// UTF-8 <-> CP437 byte strings. Characters without a code become '?'.
std::string utf8_to_cp437(std::string_view utf8);
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace kazum
