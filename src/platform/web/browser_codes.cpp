#include "platform/web/browser_codes.h"

#include "console/cp437.h"

namespace kazum::web {

char32_t layout_char_of_key(std::string_view key) {
  std::size_t pos = 0;
  const std::optional<char32_t> c = key.empty() ? std::nullopt : decode_utf8(key, pos);
  if (!c || pos != key.size()) return 0;  // a named key, or more than one character
  if (*c >= U'A' && *c <= U'Z') return *c - U'A' + U'a';
  return *c;
}

}  // namespace kazum::web
