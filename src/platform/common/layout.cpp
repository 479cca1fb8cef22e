/*
 * Works out in whole numbers where a screen goes in an output. place_screen joins the parts: for
 * integer scaling it tries integer_rect, and otherwise, or when nothing fits, it takes the
 * rectangle from screen_rect and the enlargement from sharp_prescale. The results depend on the
 * arguments alone.
 */
#include "platform/common/layout.h"

#include <algorithm>

namespace kazum::platform {

Size initial_window_size(Size usable) {
  const int w = usable.w * 9 / 10;
  const int h = usable.h * 9 / 10;
  // A usable 1920 by 1080 leaves 1728 by 972, so k = min(2, 2) and the window is 1280 by 960.
  const int k = std::max(1, std::min(w / 640, h / 480));
  return {640 * k, 480 * k};
}

Rect screen_rect(Size out) {
  if (out.w <= 0 || out.h <= 0) return {};
  Rect r;
  // Compares out.w / out.h with 4 / 3 without dividing; the wider output is limited by its height.
  // The added 1 and 2 below round to nearest: a height of 500 gives 2001 / 3 = 667.
  if (static_cast<long long>(out.w) * 3 >= static_cast<long long>(out.h) * 4) {
    r.h = out.h;
    r.w = std::min(out.w, (out.h * 4 + 1) / 3);
  } else {
    r.w = out.w;
    r.h = std::min(out.h, (out.w * 3 + 2) / 4);
  }
  r.x = (out.w - r.w) / 2;
  r.y = (out.h - r.h) / 2;
  return r;
}

namespace {

int ceil_div(int a, int b) { return (a + b - 1) / b; }

int prescale_axis(int source, int target, int limit) {
  if (source <= 0) return 1;
  // Rounded up so that the later fit shrinks: 200 rows into 960 give 5. A limit of 900 lowers that
  // to 4, and a limit below the source still leaves 1.
  int k = std::max(1, ceil_div(target, source));
  if (limit > 0) k = std::max(1, std::min(k, limit / source));
  return k;
}

}  // namespace

Size sharp_prescale(Size source, Size target, Size limit) {
  return {prescale_axis(source.w, target.w, limit.w), prescale_axis(source.h, target.h, limit.h)};
}

std::optional<Rect> integer_rect(Size source, Size out) {
  if (source.w <= 0 || source.h <= 0) return std::nullopt;
  const int max_x = out.w / source.w;
  const int max_y = out.h / source.h;
  if (max_x < 1 || max_y < 1) return std::nullopt;
  // A 4:3 screen of source.w by source.h pixels has pixels kx:ky = 4 * h : 3 * w; rounded to the
  // nearest whole number (halves up).
  const long long across = 4LL * source.h;
  const long long down = 3LL * source.w;
  int ky = max_y;
  // Starts from the tallest fit. 320 by 200 in 1920 by 1080 has max_x 6 and max_y 5, so kx = (2 *
  // 5 * 800 + 960) / 1920 = 4, giving 1280 by 1000 at (320, 40).
  int kx = static_cast<int>((2 * ky * across + down) / (2 * down));
  // Too wide for the output: the width decides instead, and the factor down is worked back from it
  // by the same rounding.
  if (kx > max_x) {
    kx = max_x;
    ky = static_cast<int>((2 * kx * down + across) / (2 * across));
  }
  kx = std::clamp(kx, 1, max_x);
  ky = std::clamp(ky, 1, max_y);
  const int w = source.w * kx;
  const int h = source.h * ky;
  return Rect{(out.w - w) / 2, (out.h - h) / 2, w, h};
}

Placement place_screen(Scaling scaling, Size source, Size out, Size limit) {
  if (scaling == Scaling::kInteger) {
    if (const std::optional<Rect> r = integer_rect(source, out)) return {*r, {r->w, r->h}, true};
  }
  const Rect r = screen_rect(out);
  const Size k = sharp_prescale(source, {r.w, r.h}, limit);
  const Size scaled{source.w * k.w, source.h * k.h};
  return {r, scaled, scaled.w == r.w && scaled.h == r.h};
}

}  // namespace kazum::platform
