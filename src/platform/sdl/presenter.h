// Shows console frames in the window: palette to RGB, then one of two scalings. Sharp: the
// emulated screen enlarged by whole numbers with nearest sampling to at least the centred 4:3
// rectangle, then shrunk into it with linear filtering (at most one soft row or column of window
// pixels at each edge between emulated pixels; none where the rectangle is an exact multiple),
// black around it; both display modes fill the same rectangle. Integer: whole-number factors
// only, centred, black around.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/display.h"
#include "platform/common/layout.h"

namespace kazum::sdl {

using platform::Rect;
using platform::Size;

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
  // Draws `frame` and presents it.
  void show(const Frame& frame);
  // Draws the last frame again (after a resize or an expose).
  void redraw();
  // Textures were lost (a device reset): made again from the last frame at the next draw.
  void lost_textures();
  // The notice line drawn over the picture's lowest rows (notice.h) from the next draw on;
  // empty: none.
  void set_notice(std::string text) { notice_ = std::move(text); }

 private:
  void upload(const Frame& frame);
  void draw();
  void draw_notice(Rect picture);
  bool ensure_screen(Size size);
  bool ensure_scaled(Size size);

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_ = nullptr;  // the emulated screen, one texel per pixel, nearest sampling
  SDL_Texture* scaled_ = nullptr;  // its whole-number enlargement, linear sampling
  Size screen_size_{};
  Size scaled_size_{};
  Size max_texture_{};  // the renderer's largest texture, 0 where it has no limit
  platform::Scaling scaling_ = platform::Scaling::kSharp;
  bool targets_ = false;  // render targets available
  bool have_frame_ = false;
  Frame last_{};
  std::string notice_;
  SDL_Texture* notice_texture_ = nullptr;  // the notice's glyphs, one texel per glyph pixel
  std::vector<std::string> notice_lines_;  // what it holds
  int notice_columns_ = 0;
};

}  // namespace kazum::sdl
