/*
 * Converts byte strings between code page 437 and UTF-8 through one 256-entry table of characters.
 * Decoding UTF-8 takes one character at a time, then looks its code up by binary search in a
 * sorted reverse of that table, except for ASCII, which skips the search. The other direction
 * indexes the table directly and encodes what it finds. The reverse table is derived from the
 * forward one, so an edit to the forward table changes both directions.
 */
#include "console/cp437.h"

#include <algorithm>
#include <utility>

namespace kazum {

// Sixteen codes a line. Codes 0 and 32 show nothing (U+0020) and 255 is the blank U+00A0.
const std::array<char32_t, 256> kCp437ToUnicode = {
    U' ',      U'☺', U'☻',  U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○',  U'◙', U'♂', U'♀', U'♪', U'♫',
    U'☼',      U'►', U'◄',  U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑',  U'↓', U'→', U'←', U'∟', U'↔',
    U'▲',      U'▼', U' ',  U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',',
    U'-',      U'.', U'/',  U'0', U'1', U'2', U'3', U'4', U'5', U'6',  U'7', U'8', U'9', U':', U';',
    U'<',      U'=', U'>',  U'?', U'@', U'A', U'B', U'C', U'D', U'E',  U'F', U'G', U'H', U'I', U'J',
    U'K',      U'L', U'M',  U'N', U'O', U'P', U'Q', U'R', U'S', U'T',  U'U', U'V', U'W', U'X', U'Y',
    U'Z',      U'[', U'\\', U']', U'^', U'_', U'`', U'a', U'b', U'c',  U'd', U'e', U'f', U'g', U'h',
    U'i',      U'j', U'k',  U'l', U'm', U'n', U'o', U'p', U'q', U'r',  U's', U't', U'u', U'v', U'w',
    U'x',      U'y', U'z',  U'{', U'|', U'}', U'~', U'⌂', U'Ç', U'ü',  U'é', U'â', U'ä', U'à', U'å',
    U'ç',      U'ê', U'ë',  U'è', U'ï', U'î', U'ì', U'Ä', U'Å', U'É',  U'æ', U'Æ', U'ô', U'ö', U'ò',
    U'û',      U'ù', U'ÿ',  U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  U'á', U'í', U'ó', U'ú', U'ñ',
    U'Ñ',      U'ª', U'º',  U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«',  U'»', U'░', U'▒', U'▓', U'│',
    U'┤',      U'╡', U'╢',  U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜',  U'╛', U'┐', U'└', U'┴', U'┬',
    U'├',      U'─', U'┼',  U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠',  U'═', U'╬', U'╧', U'╨', U'╤',
    U'╥',      U'╙', U'╘',  U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█',  U'▄', U'▌', U'▐', U'▀', U'α',
    U'ß',      U'Γ', U'π',  U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω',  U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡',      U'±', U'≥',  U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙',  U'·', U'√', U'ⁿ', U'²', U'■',
    U'\u00A0',
};

namespace {

// (character, code) pairs sorted by character, the lowest code first among equal characters.
using ReverseTable = std::array<std::pair<char32_t, std::uint8_t>, 256>;

// Built by the first call and kept for the run; C++ makes this initialisation happen once even if
// threads race to it.
const ReverseTable& reverse_table() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    for (unsigned code = 0; code < 256; ++code) {
      t[code] = {kCp437ToUnicode[code], static_cast<std::uint8_t>(code)};
    }
    // Pairs compare by character and then by code, the order the binary search in unicode_to_cp437
    // depends on.
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned lead = byte(pos);
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return static_cast<char32_t>(lead);
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  // Needs the lead and `extra` more bytes, so the loop below can't read past the end: with 2 bytes
  // left, a three-byte lead fails here.
  if (s.size() - pos <= static_cast<std::size_t>(extra)) {
    ++pos;
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned b = byte(pos + static_cast<std::size_t>(i));
    if ((b & 0xC0) != 0x80) {
      // Only the lead is skipped, so the byte that broke the sequence is decoded afresh: E2 41
      // gives nullopt, then 'A'.
      ++pos;
      return std::nullopt;
    }
    // Each continuation byte adds six low bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 = 0xE9,
    // 'é'.
    c = (c << 6) | (b & 0x3F);
  }
  // `min` is the smallest value that needs this length, so C0 80, which would give 0, is refused
  // as overlong.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return c;
}

namespace {

// Picks the shortest form that holds `c`, as decode_utf8 demands: U+2588 becomes E2 96 88.
void append_utf8(std::string& out, char32_t c) {
  const auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
  // Plain ASCII is its own code, so U+0020 is code 32 and not the blank code 0.
  if (c <= 0x7E) return static_cast<std::uint8_t>(c);
  const ReverseTable& table = reverse_table();
  // Code 0 is the lowest second member, so the search lands on the first pair for `c`, if there is
  // one. U+007F gets no code, since code 127 shows another character.
  const auto it =
      std::lower_bound(table.begin(), table.end(), std::pair<char32_t, std::uint8_t>{c, 0});
  if (it == table.end() || it->first != c) return std::nullopt;
  return it->second;
}

std::string utf8_to_cp437(std::string_view utf8) {
  std::string out;
  // Enough room, because every pass uses at least one byte and writes exactly one.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> c = decode_utf8(utf8, pos);
    const std::optional<std::uint8_t> code = c ? unicode_to_cp437(*c) : std::nullopt;
    // A malformed byte also becomes '?', one for each byte skipped.
    out.push_back(static_cast<char>(code.value_or('?')));
  }
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  // No character in the table lies above U+FFFF, so three bytes each suffice.
  out.reserve(cp437.size() * 3);
  for (const char ch : cp437) {
    // The cast keeps codes from 128 up from becoming negative indices where char is signed.
    // Control codes come out as their symbols, so code 10 doesn't break the line.
    append_utf8(out, kCp437ToUnicode[static_cast<unsigned char>(ch)]);
  }
  return out;
}

}  // namespace kazum
