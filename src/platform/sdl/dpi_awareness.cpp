#include "platform/sdl/dpi_awareness.h"

#include <SDL.h>

namespace kazum::sdl {

void declare_dpi_awareness() {
#ifdef _WIN32
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  // Window sizes in pixels, not in points scaled by the display's factor.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "0");
#endif
}

}  // namespace kazum::sdl
