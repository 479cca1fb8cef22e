// Where the emulated screen goes in the window.
#include "platform/common/layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kazum::platform {
namespace {

constexpr Size kStory{640, 480};
constexpr Size kArena{320, 200};

TEST(Layout, FirstWindowIsTheLargestMultipleOf640By480InNinetyPercentOfTheDesktop) {
  const std::pair<Size, Size> cases[] = {
      {{1366, 768}, {640, 480}},   {{1280, 1024}, {640, 480}},  {{1920, 1080}, {1280, 960}},
      {{1920, 1200}, {1280, 960}}, {{2560, 1440}, {1280, 960}}, {{3840, 2160}, {2560, 1920}},
      {{640, 480}, {640, 480}},  // never below 640 by 480
      {{800, 600}, {640, 480}},
  };
  for (const auto& [desktop, window] : cases) {
    EXPECT_EQ(initial_window_size(desktop), window) << desktop.w << "x" << desktop.h;
    // The story screen fills it with whole pixels.
    const Rect r = screen_rect(window);
    EXPECT_EQ(r.w % kStory.w, 0);
    EXPECT_EQ(r.h % kStory.h, 0);
    EXPECT_EQ(r.w / kStory.w, r.h / kStory.h);
  }
}

TEST(Layout, ScreenIsTheLargestCentredFourByThreeRectangle) {
  EXPECT_EQ(screen_rect({1280, 960}), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(screen_rect({1920, 1080}), (Rect{240, 0, 1440, 1080}));
  EXPECT_EQ(screen_rect({1000, 1000}), (Rect{0, 125, 1000, 750}));
  EXPECT_EQ(screen_rect({1500, 900}), (Rect{150, 0, 1200, 900}));
  EXPECT_EQ(screen_rect({0, 0}), (Rect{}));
}

// How many window rows of a smooth fit from `prescaled` rows to `shown` rows blend two prescaled
// rows at one edge, at most: the rows whose centres fall within half a prescaled row of it.
int soft_rows_per_edge(int prescaled, int factor, int shown) {
  const double per_row = static_cast<double>(shown) / prescaled;  // window rows per prescaled row
  int worst = 0;
  for (int edge = factor; edge < prescaled; edge += factor) {  // between emulated rows
    int soft = 0;
    for (int y = 0; y < shown; ++y) {
      const double at = (y + 0.5) / per_row;  // the window row's centre, in prescaled rows
      if (std::abs(at - edge) < 0.5 - 1e-9) ++soft;
    }
    worst = std::max(worst, soft);
  }
  return worst;
}

TEST(Layout, SharpPrescaleLeavesAtMostOneSoftRowPerEdge) {
  EXPECT_EQ(sharp_prescale(kArena, {640, 480}), (Size{2, 3}));  // 960 by 600 shrunk to 640 by 480
  EXPECT_EQ(sharp_prescale(kArena, {1280, 960}), (Size{4, 5}));
  EXPECT_EQ(sharp_prescale(kStory, {1280, 960}), (Size{2, 2}));  // exact: no smooth fit at all
  EXPECT_EQ(sharp_prescale(kStory, {400, 300}), (Size{1, 1}));   // smaller than the screen
  EXPECT_EQ(sharp_prescale(kArena, {2880, 2160}, {4096, 2048}),
            (Size{9, 10}));  // the renderer's limit
  for (int shown : {240, 480, 600, 720, 768, 960, 1080, 1200, 1440, 1920, 2160}) {
    const int k = sharp_prescale(kArena, {shown * 4 / 3, shown}).h;
    EXPECT_LE(soft_rows_per_edge(kArena.h * k, k, shown), 1) << shown << " rows";
  }
  // Growing the rest of the way instead (the largest whole number that fits) blends two.
  EXPECT_EQ(soft_rows_per_edge(400, 2, 480), 2);
}

TEST(Layout, IntegerRectIsWholePixelsNearestFourByThree) {
  struct Case {
    Size source, out;
    Rect rect;
  };
  const Case cases[] = {
      {kStory, {1280, 960}, {0, 0, 1280, 960}},
      {kStory, {1920, 1080}, {320, 60, 1280, 960}},
      {kStory, {640, 480}, {0, 0, 640, 480}},
      {kArena, {640, 480}, {0, 40, 640, 400}},      // 2 by 2: the nearest to 5 by 6 within 2 down
      {kArena, {1280, 960}, {160, 80, 960, 800}},   // 3 by 4
      {kArena, {1280, 1024}, {0, 12, 1280, 1000}},  // 4 by 5
      {kArena, {1920, 1080}, {320, 40, 1280, 1000}},
      {kArena, {3840, 2160}, {640, 80, 2560, 2000}},  // 8 by 10
      {kArena, {1600, 1200}, {0, 0, 1600, 1200}},     // 5 by 6: exactly 4:3
      {kArena,
       {400, 1000},
       {40, 400, 320, 200}},  // narrow: 1 across, then 1 down (1.6) is nearer than 2 (0.8)
  };
  for (const Case& c : cases) {
    const auto r = integer_rect(c.source, c.out);
    ASSERT_TRUE(r) << c.out.w << "x" << c.out.h;
    EXPECT_EQ(*r, c.rect) << c.source.w << "x" << c.source.h << " in " << c.out.w << "x" << c.out.h;
    EXPECT_EQ(r->w % c.source.w, 0);
    EXPECT_EQ(r->h % c.source.h, 0);
  }
  EXPECT_FALSE(integer_rect(kStory, {320, 240}));  // smaller than the screen
  EXPECT_FALSE(integer_rect(kArena, {0, 0}));
}

// What every presenter draws: the sharp fit's enlargement and rectangle, or integer scaling's
// rectangle drawn as it is.
TEST(Layout, PlacementOfTheScreenByScaling) {
  struct Case {
    Scaling scaling;
    Size source, out, limit;
    Placement placement;
  };
  const Case cases[] = {
      // 4.8 times down: enlarged 4 by 5, then shrunk smoothly into the rectangle.
      {Scaling::kSharp, kArena, {1280, 960}, {}, {{0, 0, 1280, 960}, {1280, 1000}, false}},
      {Scaling::kSharp, kStory, {1280, 960}, {}, {{0, 0, 1280, 960}, {1280, 960}, true}},
      {Scaling::kSharp, kArena, {3840, 2160}, {}, {{480, 0, 2880, 2160}, {2880, 2200}, false}},
      {Scaling::kSharp,
       kArena,
       {3840, 2160},
       {2048, 2048},
       {{480, 0, 2880, 2160}, {1920, 2000}, false}},
      {Scaling::kInteger, kArena, {1280, 960}, {}, {{160, 80, 960, 800}, {960, 800}, true}},
      {Scaling::kInteger, kStory, {1920, 1080}, {}, {{320, 60, 1280, 960}, {1280, 960}, true}},
      // A window smaller than the screen cannot show whole pixels: the sharp fit instead.
      {Scaling::kInteger, kStory, {320, 240}, {}, {{0, 0, 320, 240}, {640, 480}, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_screen(c.scaling, c.source, c.out, c.limit), c.placement)
        << (c.scaling == Scaling::kSharp ? "sharp " : "integer ") << c.source.w << "x" << c.source.h
        << " in " << c.out.w << "x" << c.out.h;
  }
}

TEST(Layout, AltSSwitchesBetweenTheTwoScalings) {
  EXPECT_EQ(other_scaling(Scaling::kSharp), Scaling::kInteger);
  EXPECT_EQ(other_scaling(Scaling::kInteger), Scaling::kSharp);
}

}  // namespace
}  // namespace kazum::platform
