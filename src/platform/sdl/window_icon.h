// The window's icon: the desktop icon's design (platform/common/icon.h), drawn in code so the
// program needs no image file at run time. Call it once the renderer is made: SDL makes the X
// window anew for some renderers, giving it back only the one size SDL keeps.
#pragma once

#include <SDL.h>

namespace kazum::sdl {

void set_window_icon(SDL_Window* window);

}  // namespace kazum::sdl
