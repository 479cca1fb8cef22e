// Writes the icons of the game, each size drawn pixel-exact from the one design:
//   icongen DIR SIZE...        the desktop's: DIR/kazum-SIZE.png for each size, and DIR/kazum.svg
//   icongen --ico FILE SIZE... Windows': one .ico holding every size (256 and up as PNG, the
//                              smaller ones as the 32-bit bitmaps every Windows version reads)
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/common/icon.h"

namespace {

std::vector<unsigned char> rgba_pixels(int size) {
  const std::vector<std::uint32_t> argb = kazum::platform::draw_icon(size);
  std::vector<unsigned char> rgba;
  rgba.reserve(argb.size() * 4);
  for (std::uint32_t p : argb) {
    rgba.push_back(static_cast<unsigned char>(p >> 16));
    rgba.push_back(static_cast<unsigned char>(p >> 8));
    rgba.push_back(static_cast<unsigned char>(p));
    rgba.push_back(static_cast<unsigned char>(p >> 24));
  }
  return rgba;
}

png_image png_header(int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  return image;
}

bool write_png(const std::string& path, int size) {
  const std::vector<unsigned char> rgba = rgba_pixels(size);
  png_image image = png_header(size);
  if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "icongen: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

void put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One image of an .ico: a PNG file, or a bitmap without its file header (a BITMAPINFOHEADER of
// twice the height, the 32-bit BGRA rows bottom up, then the 1-bit AND mask, rows padded to 4
// bytes; the mask is 1 where the pixel is transparent, for the readers that ignore alpha).
std::vector<unsigned char> ico_image(int size) {
  std::vector<unsigned char> out;
  if (size >= 256) {
    const std::vector<unsigned char> rgba = rgba_pixels(size);
    png_image image = png_header(size);
    png_alloc_size_t bytes = 0;
    if (png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr) == 0) {
      return {};
    }
    out.resize(bytes);
    if (png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba.data(), 0, nullptr) == 0) {
      return {};
    }
    out.resize(bytes);
    return out;
  }
  const std::vector<std::uint32_t> argb = kazum::platform::draw_icon(size);
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint32_t mask_stride = (n + 31) / 32 * 4;
  put32(out, 40);     // biSize
  put32(out, n);      // biWidth
  put32(out, 2 * n);  // biHeight: the colour rows and the mask's
  put16(out, 1);      // biPlanes
  put16(out, 32);     // biBitCount
  put32(out, 0);      // biCompression: BI_RGB
  put32(out, n * n * 4 + mask_stride * n);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution, colours used and important
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) put32(out, argb[static_cast<std::size_t>(y * size + x)]);
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<unsigned char> row(mask_stride, 0);
    for (int x = 0; x < size; ++x) {
      if ((argb[static_cast<std::size_t>(y * size + x)] >> 24) == 0) {
        row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80u >> (x % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

bool write_ico(const std::string& path, const std::vector<int>& sizes) {
  std::vector<std::vector<unsigned char>> images;
  for (int size : sizes) {
    images.push_back(ico_image(size));
    if (images.back().empty()) {
      std::fprintf(stderr, "icongen: cannot encode the %d pixel image\n", size);
      return false;
    }
  }
  std::vector<unsigned char> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon
  put16(out, static_cast<unsigned>(sizes.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto side = static_cast<unsigned char>(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 is 256
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "icongen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// The sizes from argv[first] on; empty after printing why when one is not a size of the design
// (a multiple of the grid) up to `largest`.
std::vector<int> read_sizes(int argc, char** argv, int first, int largest) {
  std::vector<int> sizes;
  for (int i = first; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > largest || size % kazum::platform::kIconGrid != 0) {
      std::fprintf(stderr, "icongen: size %s is not a multiple of %d up to %d\n", argv[i],
                   kazum::platform::kIconGrid, largest);
      return {};
    }
    sizes.push_back(size);
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) == "--ico" && argc < 4)) {
    std::fprintf(stderr, "usage: icongen DIR SIZE...\n       icongen --ico FILE SIZE...\n");
    return 2;
  }
  if (std::string(argv[1]) == "--ico") {
    const std::vector<int> sizes = read_sizes(argc, argv, 3, 256);  // an .ico entry's largest
    if (sizes.empty()) return 2;
    return write_ico(argv[2], sizes) ? 0 : 1;
  }
  const std::string dir = argv[1];
  const std::vector<int> sizes = read_sizes(argc, argv, 2, 1 << 14);
  if (sizes.empty()) return 2;
  for (int size : sizes) {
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
