// Shows console frames in the window: palette to RGB, the emulated screen enlarged by whole
// numbers with nearest sampling, then fitted with linear filtering into the centred 4:3
// rectangle, black around it. Sharp at every window size, and both display modes fill the same
// rectangle.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "console/display.h"
#include "platform/common/layout.h"

namespace kazum::sdl {

using platform::Rect;
using platform::Size;

// Threading: the event loop's thread only (SDL rendering).
class Presenter {
 public:
  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter();

  // False (with SDL_GetError set) when no renderer can be made.
  bool open(SDL_Window* window);
  // How the screen is enlarged; takes effect at the next draw.
  void set_scaling(platform::Scaling scaling) { scaling_ = scaling; }
  platform::Scaling scaling() const { return scaling_; }
  // Whether presenting waits for the display's refresh.
  bool vsync() const { return vsync_; }
  // Draws `frame` and presents it.
  void show(const Frame& frame);
  // Draws the last frame again (after a resize or an expose).
  void redraw();
  // Textures were lost (a device reset): made again from the last frame at the next draw.
  void lost_textures();

 private:
  void upload(const Frame& frame);
  void draw();
  bool ensure_screen(Size size);
  bool ensure_scaled(Size size);

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_ = nullptr;  // the emulated screen, one texel per pixel, nearest sampling
  SDL_Texture* scaled_ = nullptr;  // its whole-number enlargement, linear sampling
  Size screen_size_{};
  Size scaled_size_{};
  platform::Scaling scaling_ = platform::Scaling::kSharp;
  bool targets_ = false;  // render targets available
  bool vsync_ = false;
  bool have_frame_ = false;
  Frame last_{};
};

}  // namespace kazum::sdl
