// Where the emulated screen goes in the window.
#include "platform/common/layout.h"

#include <gtest/gtest.h>

namespace kazum::platform {
namespace {

TEST(Layout, FirstWindowIsTheLargestMultipleOf320By240InNinetyPercentOfTheDesktop) {
  EXPECT_EQ(initial_window_size({1920, 1200}), (Size{1280, 960}));
  EXPECT_EQ(initial_window_size({1920, 1080}), (Size{1280, 960}));
  EXPECT_EQ(initial_window_size({3840, 2160}), (Size{2560, 1920}));
  EXPECT_EQ(initial_window_size({2560, 1440}), (Size{1600, 1200}));
  EXPECT_EQ(initial_window_size({1366, 768}), (Size{640, 480}));
  EXPECT_EQ(initial_window_size({640, 480}), (Size{640, 480}));  // never below 640 by 480
}

TEST(Layout, ScreenIsTheLargestCentredFourByThreeRectangle) {
  EXPECT_EQ(screen_rect({1280, 960}), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(screen_rect({1920, 1080}), (Rect{240, 0, 1440, 1080}));
  EXPECT_EQ(screen_rect({1000, 1000}), (Rect{0, 125, 1000, 750}));
  EXPECT_EQ(screen_rect({1500, 900}), (Rect{150, 0, 1200, 900}));
  EXPECT_EQ(screen_rect({0, 0}), (Rect{}));
}

TEST(Layout, IntegerScaleIsTheLargestThatFits) {
  EXPECT_EQ(integer_scale({320, 200}, {1280, 960}), (Size{4, 4}));  // then 800 rows fitted to 960
  EXPECT_EQ(integer_scale({640, 480}, {1280, 960}), (Size{2, 2}));  // exact
  EXPECT_EQ(integer_scale({320, 200}, {1200, 900}), (Size{3, 4}));
  EXPECT_EQ(integer_scale({640, 480}, {400, 300}), (Size{1, 1}));   // never below 1
}

}  // namespace
}  // namespace kazum::platform
