// Where the emulated screen goes in the window: pure arithmetic, shared by the ports' presenters
// and the window's first size.
#pragma once

#include <optional>

namespace kazum::platform {

// How the emulated screen is enlarged to the window.
enum class Scaling {
  kSharp,  // whole-number enlargement with nearest sampling, then a smooth fit to the 4:3 rectangle
  kInteger,  // whole-number enlargement only, centred, black borders: every pixel exact
};

struct Size {
  int w = 0;
  int h = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// The other scaling: Alt+S switches between the two.
constexpr Scaling other_scaling(Scaling s) {
  return s == Scaling::kSharp ? Scaling::kInteger : Scaling::kSharp;
}

// The window's first size: the largest multiple of 640 by 480 within 90% of the usable desktop,
// and never below 640 by 480. The 640 by 480 screen then shows every pixel whole, and the 320 by
// 200 screens are whole across and 2.4 times the multiple down.
Size initial_window_size(Size usable_desktop);

// The largest 4:3 rectangle centred in an output of `out` pixels. Both display modes fill it:
// 640 by 480 has square pixels, 320 by 200 pixels are 1.2 times taller than wide.
Rect screen_rect(Size out);

// Sharp scaling: the whole-number enlargement of a `source` screen, nearest sampled, that the
// smooth fit into `target` then shrinks (or leaves as it is): the smallest at least as large as
// `target` on each axis. Shrinking by less than one enlarged pixel per emulated pixel blends at
// most one row (or column) of the window at each edge between emulated pixels, where growing
// the rest of the way would blend up to two. `limit` (0: none) caps it to what the renderer can
// hold in one texture.
Size sharp_prescale(Size source, Size target, Size limit = {});

// Integer scaling: every emulated pixel the same whole number of window pixels across and down,
// as large as the height allows, the factor across chosen so that the screen's shape comes as
// near 4:3 as whole numbers allow; centred in `out`, black around. Nothing when even one window
// pixel per emulated pixel does not fit (the window is smaller than the screen).
std::optional<Rect> integer_rect(Size source, Size out);

// Where a `source` screen goes in an output of `out` pixels with `scaling`, as every presenter
// draws it: the screen enlarged to `scaled` with nearest sampling, then fitted into `rect`
// smoothly, unless `exact` (the enlargement is the rectangle itself: integer scaling, or an
// exact multiple), black around. Integer scaling in an output smaller than the screen falls back
// to the sharp fit. `limit` caps the enlargement as sharp_prescale's does.
struct Placement {
  Rect rect;
  Size scaled;
  bool exact = false;
  friend constexpr bool operator==(const Placement&, const Placement&) = default;
};
Placement place_screen(Scaling scaling, Size source, Size out, Size limit = {});

}  // namespace kazum::platform
