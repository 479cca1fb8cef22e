#include "platform/common/layout.h"

#include <algorithm>

namespace kazum::platform {

Size initial_window_size(Size usable) {
  const int w = usable.w * 9 / 10;
  const int h = usable.h * 9 / 10;
  const int k = std::max(2, std::min(w / 320, h / 240));
  return {320 * k, 240 * k};
}

Rect screen_rect(Size out) {
  if (out.w <= 0 || out.h <= 0) return {};
  Rect r;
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

Size integer_scale(Size source, Size target) {
  if (source.w <= 0 || source.h <= 0) return {1, 1};
  return {std::max(1, target.w / source.w), std::max(1, target.h / source.h)};
}

}  // namespace kazum::platform
