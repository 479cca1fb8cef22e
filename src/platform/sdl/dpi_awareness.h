// Windows' DPI awareness, told to SDL as kazum.exe's manifest declares it (per monitor, v2), so
// that SDL keeps it and sizes and scales the window in real pixels: on a 125% or 150% display
// Windows then neither stretches the window as a bitmap nor blurs its pixels. Elsewhere nothing.
#pragma once

namespace kazum::sdl {

// Call before SDL_Init: SDL reads these hints when its video starts.
void declare_dpi_awareness();

}  // namespace kazum::sdl
