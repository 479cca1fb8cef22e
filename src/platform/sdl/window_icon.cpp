#include "platform/sdl/window_icon.h"

#include <array>
#include <cstdint>

namespace kazum::sdl {
namespace {

constexpr int kSize = 32;

struct Block {
  int x, y, w, h;  // on a 64 by 64 grid, halved for the 32 by 32 icon
  std::uint32_t argb;
};

constexpr std::uint32_t kGreen = 0xFF55FF55u;
constexpr std::uint32_t kRed = 0xFFFF5555u;
constexpr std::uint32_t kYellow = 0xFFFFFF55u;

// The same blocks as data/kazum.svg.
constexpr Block kBlocks[] = {
    {0, 0, 64, 64, 0xFF000000u},
    {8, 12, 8, 8, kGreen},  {8, 24, 8, 16, kGreen}, {16, 26, 14, 4, kGreen},
    {4, 40, 6, 12, kGreen}, {14, 40, 6, 12, kGreen},
    {46, 12, 8, 8, kRed},   {46, 24, 8, 16, kRed},  {40, 28, 6, 4, kRed},
    {42, 40, 6, 12, kRed},  {52, 40, 6, 12, kRed},
    {4, 54, 56, 2, kYellow},
};

}  // namespace

void set_window_icon(SDL_Window* window) {
  static std::array<std::uint32_t, kSize * kSize> pixels{};
  for (const Block& b : kBlocks) {
    for (int y = b.y / 2; y < (b.y + b.h) / 2; ++y) {
      for (int x = b.x / 2; x < (b.x + b.w) / 2; ++x) pixels[static_cast<std::size_t>(y * kSize + x)] = b.argb;
    }
  }
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32, kSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace kazum::sdl
