// Rasterises two code page 437 bitmap fonts (TrueType outlines of pixel fonts) into the glyph
// tables compiled into the console.
//
//   glyphgen <font8x8.ttf> <font8x16.ttf> <out.cpp>
//
// The fonts are pixel fonts drawn on a grid: at their native pixel size, with monochrome
// rendering, every outline edge falls on a pixel boundary, so the bitmaps are exact. Each code is
// looked up by its Unicode character; codes 0, 32 and 255 are blank and not looked up.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace {

struct CellFormat {
  const char* name;  // the table's name in the generated file
  int height;        // cell height in pixels; cells are 8 wide
  int pixel_size;    // the size the font is drawn at
  int ascender;      // pixels from the cell's top row to the baseline
};

constexpr CellFormat k8x8{"kGlyphs8x8", 8, 8, 7};
constexpr CellFormat k8x16{"kGlyphs8x16", 16, 16, 12};

constexpr int kCellWidth = 8;

bool is_blank_code(unsigned code) { return code == 0 || code == 32 || code == 255; }

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "glyphgen: %s\n", message.c_str());
  std::exit(1);
}

using Rows = std::vector<std::uint8_t>;

// One code's cell: its bitmap placed by the glyph's left bearing and top relative to the
// baseline, clipped to the cell.
Rows rasterise(FT_Face face, const CellFormat& format, unsigned code, const char* font_path) {
  Rows rows(static_cast<std::size_t>(format.height), 0);
  if (is_blank_code(code)) return rows;

  const char32_t character = kazum::kCp437ToUnicode[code];
  const FT_UInt index = FT_Get_Char_Index(face, character);
  if (index == 0) {
    char text[160];
    std::snprintf(text, sizeof text, "%s has no glyph for code %u (U+%04X)", font_path, code,
                  static_cast<unsigned>(character));
    fail(text);
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    fail(std::string("cannot render code ") + std::to_string(code) + " from " + font_path);
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  int clipped = 0;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows != 0) {
    fail(std::string("expected a monochrome bitmap from ") + font_path);
  }
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    const int y = format.ascender - slot->bitmap_top + static_cast<int>(r);
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    for (unsigned c = 0; c < bitmap.width; ++c) {
      if ((line[c / 8] & (0x80u >> (c % 8))) == 0) continue;
      const int x = slot->bitmap_left + static_cast<int>(c);
      if (y < 0 || y >= format.height || x < 0 || x >= kCellWidth) {
        ++clipped;
        continue;
      }
      rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80u >> x);
    }
  }
  // Nothing of these fonts lies outside the cell at the sizes used; say so if that changes.
  if (clipped != 0) {
    std::fprintf(stderr, "glyphgen: warning: %s code %u: %d pixels outside the 8 by %d cell\n",
                 font_path, code, clipped, format.height);
  }
  return rows;
}

std::vector<Rows> rasterise_font(FT_Library library, const char* path, const CellFormat& format) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    fail(std::string("cannot open font ") + path + " (the fonts come with the fonts-pc package)");
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    fail(std::string(path) + " has no Unicode character map");
  }
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(format.pixel_size)) != 0) {
    fail(std::string("cannot set ") + path + " to " + std::to_string(format.pixel_size) +
         " pixels");
  }
  std::vector<Rows> glyphs;
  for (unsigned code = 0; code < 256; ++code) {
    glyphs.push_back(rasterise(face, format, code, path));
    if (!is_blank_code(code)) {
      bool any = false;
      for (const std::uint8_t row : glyphs.back()) any = any || row != 0;
      if (!any) fail(std::string(path) + ": code " + std::to_string(code) + " renders blank");
    }
  }
  FT_Done_Face(face);
  return glyphs;
}

void write_table(std::ostream& out, const CellFormat& format, const std::vector<Rows>& glyphs) {
  out << "const std::array<Glyph" << kCellWidth << 'x' << format.height << ", 256> " << format.name
      << " = {{\n";
  for (unsigned code = 0; code < 256; ++code) {
    out << "    {{";
    for (std::size_t y = 0; y < glyphs[code].size(); ++y) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", glyphs[code][y]);
      out << (y == 0 ? "" : ", ") << hex;
    }
    out << "}},  // " << code << '\n';
  }
  out << "}};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: glyphgen <font8x8.ttf> <font8x16.ttf> <out.cpp>\n");
    return 2;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) fail("cannot initialise FreeType");
  const std::vector<Rows> small = rasterise_font(library, argv[1], k8x8);
  const std::vector<Rows> large = rasterise_font(library, argv[2], k8x16);
  FT_Done_FreeType(library);

  std::ostringstream text;
  text << "// Generated by glyphgen from " << argv[1] << " and " << argv[2] << ". Do not edit.\n"
       << "#include \"console/glyphs.h\"\n\nnamespace kazum {\n\n";
  write_table(text, k8x8, small);
  text << '\n';
  write_table(text, k8x16, large);
  text << "\n}  // namespace kazum\n";

  // Written whole under a temporary name, so a failed run never leaves a half table behind.
  const std::string out_path = argv[3];
  const std::string temp_path = out_path + ".tmp";
  {
    std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush()) fail("cannot write " + temp_path);
  }
  if (std::rename(temp_path.c_str(), out_path.c_str()) != 0) fail("cannot write " + out_path);
  return 0;
}
