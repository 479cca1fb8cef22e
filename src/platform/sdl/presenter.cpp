/*
 * Draws palette frames into an SDL window through textures kept from one draw to the next. After
 * open(), show() saves a copy of the frame, uploads it to screen_ and calls draw(), which scales
 * it, lays the notice over it and presents. redraw() repeats only the drawing while screen_
 * exists, and goes back through show() with the saved copy when it is gone. The ensure methods
 * remake a texture that is missing or has the wrong size.
 */
#include "platform/sdl/presenter.h"

#include "platform/common/colours.h"
#include "platform/common/notice.h"

namespace kazum::sdl {

Presenter::~Presenter() {
  // Textures belong to the renderer and go first: SDL_DestroyRenderer frees those it still has,
  // and destroying them afterwards would touch freed memory.
  if (notice_texture_ != nullptr) SDL_DestroyTexture(notice_texture_);
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool Presenter::open(SDL_Window* window) {
  // No vsync: presenting must never hold the game for a refresh (the melt paces itself against
  // the clock between presents); the port presents at most once per refresh by its own clock.
  constexpr Uint32 kTries[] = {SDL_RENDERER_TARGETTEXTURE, 0};
  for (Uint32 flags : kTries) {
    renderer_ = SDL_CreateRenderer(window, -1, flags);
    if (renderer_ != nullptr) break;
  }
  if (renderer_ == nullptr) return false;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  // Read from the renderer obtained, not from the flags asked for, since the second try asks for
  // nothing.
  targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  max_texture_ = {info.max_texture_width, info.max_texture_height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

bool Presenter::ensure_screen(Size size) {
  if (screen_ != nullptr && screen_size_ == size) return true;
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  screen_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              size.w, size.h);
  // Recorded even when creation failed: the null texture, not the size, makes the next call try
  // again.
  screen_size_ = size;
  if (screen_ == nullptr) return false;
  SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
  return true;
}

bool Presenter::ensure_scaled(Size size) {
  if (!targets_) return false;
  if (scaled_ != nullptr && scaled_size_ == size) return true;
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, size.w,
                              size.h);
  scaled_size_ = size;
  if (scaled_ == nullptr) return false;
  SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  return true;
}

void Presenter::upload(const Frame& frame) {
  const platform::Colours colours =
      platform::palette_colours(frame.palette, platform::PixelFormat::kArgbWord);
  void* pixels = nullptr;
  int pitch = 0;
  // A failed lock leaves the texture as it was, and draw() still runs.
  if (SDL_LockTexture(screen_, nullptr, &pixels, &pitch) != 0) return;
  const auto width = static_cast<std::size_t>(frame.width);
  for (int y = 0; y < frame.height; ++y) {
    // Rows are placed by the pitch, which counts bytes and may exceed the width: 320 pixels take
    // 1280 bytes, yet the next row may begin at 1536. The source rows are packed, so there row 2
    // begins at index 640.
    auto* out = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) +
                                          static_cast<std::ptrdiff_t>(y) * pitch);
    platform::colour_row({frame.pixels.data() + static_cast<std::size_t>(y) * width, width},
                         colours, out);
  }
  SDL_UnlockTexture(screen_);
}

void Presenter::draw() {
  Size out{};
  SDL_GetRendererOutputSize(renderer_, &out.w, &out.h);
  const platform::Placement p = platform::place_screen(scaling_, screen_size_, out, max_texture_);
  // The enlargement is drawn with nearest sampling, then fitted into the rectangle with linear
  // filtering; an exact one needs no second pass, and without render targets nearest sampling
  // is all there is.
  SDL_Texture* source = screen_;
  if (!p.exact && ensure_scaled(p.scaled)) {
    SDL_SetRenderTarget(renderer_, scaled_);
    SDL_RenderCopy(renderer_, screen_, nullptr, nullptr);
    // The target goes back to the window before the clear below, which would otherwise wipe the
    // enlargement just drawn.
    SDL_SetRenderTarget(renderer_, nullptr);
    source = scaled_;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect dst{p.rect.x, p.rect.y, p.rect.w, p.rect.h};
  SDL_RenderCopy(renderer_, source, nullptr, &dst);
  draw_notice(p.rect);
  SDL_RenderPresent(renderer_);
}

void Presenter::draw_notice(Rect picture) {
  if (notice_.empty()) return;
  const platform::NoticeLayout l = platform::layout_notice(notice_, picture);
  if (l.lines.empty()) return;
  const int w = l.columns * 8;
  const int h = static_cast<int>(l.lines.size()) * platform::kNoticeCell;
  // The texture is kept while lines and columns stay the same; a new position or scale only
  // changes the rectangles below.
  if (notice_texture_ == nullptr || l.lines != notice_lines_ || l.columns != notice_columns_) {
    if (notice_texture_ != nullptr) SDL_DestroyTexture(notice_texture_);
    notice_lines_.clear();
    notice_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (notice_texture_ == nullptr) return;
    SDL_SetTextureScaleMode(notice_texture_, SDL_ScaleModeNearest);
    const std::vector<std::uint8_t> ink = platform::notice_ink(l);
    std::vector<Uint32> argb(ink.size());
    constexpr Uint32 kInk = 0xFFFFFF55;  // the console's yellow
    constexpr Uint32 kBack = 0xFF000000;
    for (std::size_t i = 0; i < ink.size(); ++i) argb[i] = ink[i] != 0 ? kInk : kBack;
    // The pitch is in bytes: 40 columns make 320 texels, so 1280 bytes a row.
    SDL_UpdateTexture(notice_texture_, nullptr, argb.data(), w * static_cast<int>(sizeof(Uint32)));
    notice_lines_ = l.lines;
    notice_columns_ = l.columns;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  const SDL_Rect band{l.band.x, l.band.y, l.band.w, l.band.h};
  SDL_RenderFillRect(renderer_, &band);
  const SDL_Rect text{l.text_x, l.text_y, w * l.scale, h * l.scale};
  SDL_RenderCopy(renderer_, notice_texture_, nullptr, &text);
}

void Presenter::show(const Frame& frame) {
  if (renderer_ == nullptr || frame.width <= 0 || frame.height <= 0) return;
  // redraw() passes last_ itself, which needs no copy. Saving comes before the textures are made,
  // so a failed creation can be retried from it.
  if (&frame != &last_) last_ = frame;
  have_frame_ = true;
  if (!ensure_screen({frame.width, frame.height})) return;
  upload(frame);
  draw();
}

void Presenter::redraw() {
  if (renderer_ == nullptr || !have_frame_) return;
  if (screen_ == nullptr) {
    show(last_);
    return;
  }
  draw();
}

// Keeps last_ and have_frame_, so the next redraw() finds screen_ null and uploads the saved frame
// again.
void Presenter::lost_textures() {
  if (notice_texture_ != nullptr) SDL_DestroyTexture(notice_texture_);
  notice_texture_ = nullptr;
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  scaled_ = nullptr;
  screen_ = nullptr;
}

}  // namespace kazum::sdl
