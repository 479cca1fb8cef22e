#include "platform/sdl/window_icon.h"

#include <cstdint>
#include <vector>

#include "platform/common/icon.h"

namespace kazum::sdl {

void set_window_icon(SDL_Window* window) {
  constexpr int kSize = 32;
  std::vector<std::uint32_t> pixels = platform::draw_icon(kSize);
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32, kSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);  // SDL copies the pixels
  SDL_FreeSurface(icon);
}

}  // namespace kazum::sdl
