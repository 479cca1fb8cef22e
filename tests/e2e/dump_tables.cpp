// Prints the tables the game draws with, as JSON, so the end-to-end tests read screenshots
// against exactly what the binary uses: both glyph sets, the default palettes of both display
// modes in 8-bit levels, and the Unicode character of every code.
#include <cstdio>

#include "console/cp437.h"
#include "console/display.h"
#include "console/glyphs.h"

namespace {

template <typename Table>
void print_glyphs(const char* name, const Table& table) {
  std::printf("\"%s\": [", name);
  for (std::size_t code = 0; code < table.size(); ++code) {
    std::printf("%s[", code ? "," : "");
    for (std::size_t y = 0; y < table[code].size(); ++y)
      std::printf("%s%u", y ? "," : "", unsigned{table[code][y]});
    std::printf("]");
  }
  std::printf("],\n");
}

void print_palette(const char* name, kazum::DisplayMode mode, std::size_t entries) {
  const kazum::Palette& p = kazum::default_palette(mode);
  std::printf("\"%s\": [", name);
  for (std::size_t i = 0; i < entries; ++i) {
    std::printf("%s[%u,%u,%u]", i ? "," : "", unsigned{kazum::level_to_8bit(p[i].r)},
                unsigned{kazum::level_to_8bit(p[i].g)}, unsigned{kazum::level_to_8bit(p[i].b)});
  }
  std::printf("],\n");
}

}  // namespace

int main() {
  std::printf("{\n");
  print_glyphs("glyphs8", kazum::kGlyphs8x8);
  print_glyphs("glyphs16", kazum::kGlyphs8x16);
  print_palette("palette13", kazum::DisplayMode::kMode13, 256);
  print_palette("palette12", kazum::DisplayMode::kMode12, 16);
  std::printf("\"unicode\": [");
  for (std::size_t code = 0; code < 256; ++code) {
    std::printf("%s%u", code ? "," : "", static_cast<unsigned>(kazum::kCp437ToUnicode[code]));
  }
  std::printf("]\n}\n");
  return 0;
}
