// Where the emulated screen goes in the window: pure arithmetic, shared by the ports' presenters
// and the window's first size.
#pragma once

namespace kazum::platform {

// How the emulated screen is enlarged to the window.
enum class Scaling {
  kSharp,    // whole-number enlargement with nearest sampling, then a smooth fit to the 4:3 rectangle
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

// The window's first size: the largest multiple of 320 by 240 within 90% of the usable desktop,
// and never below 640 by 480.
Size initial_window_size(Size usable_desktop);

// The largest 4:3 rectangle centred in an output of `out` pixels. Both display modes fill it:
// 640 by 480 has square pixels, 320 by 200 pixels are 1.2 times taller than wide.
Rect screen_rect(Size out);

// The whole-number enlargement (each factor at least 1) of a `source` screen that comes
// closest to `target` without exceeding it; the rest of the way is a smooth fit.
Size integer_scale(Size source, Size target);

}  // namespace kazum::platform
