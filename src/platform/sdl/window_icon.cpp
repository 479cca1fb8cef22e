#include "platform/sdl/window_icon.h"

#include <SDL_syswm.h>

#include <cstdint>
#include <vector>

#include "platform/common/icon.h"

#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define KAZUM_X11_ICON 1
#endif

namespace kazum::sdl {
namespace {

#ifdef KAZUM_X11_ICON
// SDL gives X11 one size only; the desktop then scales that for every other place. Every size
// of platform::kWindowIconSizes goes into _NET_WM_ICON instead. Xlib's format 32 is an array of
// longs, whatever their width.
void set_x11_icons(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const std::vector<std::uint32_t> icons = platform::icon_set(platform::kWindowIconSizes);
  const std::vector<unsigned long> longs(icons.begin(), icons.end());
  XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_ICON", False),
                  XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(longs.data()),
                  static_cast<int>(longs.size()));
  XFlush(display);
}
#endif

}  // namespace

void set_window_icon(SDL_Window* window) {
  constexpr int kSize = 32;
  std::vector<std::uint32_t> pixels = platform::draw_icon(kSize);
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32, kSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);  // SDL copies the pixels
  SDL_FreeSurface(icon);
#ifdef KAZUM_X11_ICON
  set_x11_icons(window);
#endif
}

}  // namespace kazum::sdl
