// Writes the desktop icons of the game: one PNG per size, each drawn pixel-exact at its size, and
// the scalable SVG. Usage: icongen DIR SIZE... (writes DIR/kazum-SIZE.png and DIR/kazum.svg)
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/common/icon.h"

namespace {

bool write_png(const std::string& path, int size) {
  const std::vector<std::uint32_t> argb = kazum::platform::draw_icon(size);
  std::vector<unsigned char> rgba;
  rgba.reserve(argb.size() * 4);
  for (std::uint32_t p : argb) {
    rgba.push_back(static_cast<unsigned char>(p >> 16));
    rgba.push_back(static_cast<unsigned char>(p >> 8));
    rgba.push_back(static_cast<unsigned char>(p));
    rgba.push_back(static_cast<unsigned char>(p >> 24));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "icongen: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: icongen DIR SIZE...\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size % kazum::platform::kIconGrid != 0) {
      std::fprintf(stderr, "icongen: size %s is not a multiple of %d\n", argv[i],
                   kazum::platform::kIconGrid);
      return 2;
    }
    if (!write_png(dir + "/kazum-" + std::to_string(size) + ".png", size)) return 1;
  }
  std::ofstream svg(dir + "/kazum.svg", std::ios::binary);
  svg << kazum::platform::icon_svg();
  if (!svg.flush()) {
    std::fprintf(stderr, "icongen: cannot write %s/kazum.svg\n", dir.c_str());
    return 1;
  }
  return 0;
}
