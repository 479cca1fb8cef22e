// The presenting rules, one by one, on a clock the test moves.
#include "platform/sdl/present_policy.h"

#include <gtest/gtest.h>

namespace kazum::sdl {
namespace {

using namespace std::chrono_literals;

constexpr Nanos kRefresh = 16ms;
constexpr Nanos kIdle = 250ms;

TEST(PresentPolicy, AQuietFrameIsPresentedAtOnce) {
  PresentPolicy p(kRefresh, kRefresh);
  EXPECT_FALSE(p.may_present(0ms));
  p.quiet_frame_taken();
  EXPECT_TRUE(p.may_present(0ms));
  EXPECT_EQ(p.wait(0ms, true, kIdle), 0ms);
  p.presented(0ms, 7);
  EXPECT_FALSE(p.may_present(1ms));
  EXPECT_EQ(p.wait(1ms, true, kIdle), kIdle);  // idle: nothing due
}

TEST(PresentPolicy, AtMostOncePerRefresh) {
  PresentPolicy p(kRefresh, kRefresh);
  p.quiet_frame_taken();
  p.presented(100ms, 1);
  p.quiet_frame_taken();
  EXPECT_FALSE(p.may_present(105ms));
  EXPECT_EQ(p.wait(105ms, true, kIdle), 11ms);
  EXPECT_TRUE(p.may_present(116ms));
}

TEST(PresentPolicy, HalfDrawnFramesAreNotShownWithinARefresh) {
  PresentPolicy p(kRefresh, kRefresh);
  p.quiet_frame_taken();
  p.presented(0ms, 1);
  // The game draws (generation 5) without a quiet point.
  EXPECT_FALSE(p.copy_busy_frame(100ms, false, 5));
  EXPECT_EQ(p.wait(100ms, false, kIdle), kRefresh);
  EXPECT_FALSE(p.copy_busy_frame(110ms, false, 9));
  EXPECT_EQ(p.wait(110ms, false, kIdle), 6ms);
  // Its frame finished before the refresh was over: that one is shown, never the half.
  p.quiet_frame_taken();
  EXPECT_TRUE(p.may_present(112ms));
  p.presented(112ms, 12);
  EXPECT_FALSE(p.copy_busy_frame(120ms, false, 13));  // a new stretch of drawing starts afresh
}

TEST(PresentPolicy, LongDrawingIsShownOncePerRefresh) {
  PresentPolicy p(kRefresh, kRefresh);
  p.quiet_frame_taken();
  p.presented(0ms, 1);
  EXPECT_FALSE(p.copy_busy_frame(100ms, false, 5));
  EXPECT_TRUE(p.copy_busy_frame(116ms, false, 40));
  EXPECT_TRUE(p.may_present(116ms));
  p.presented(116ms, 40);
  EXPECT_FALSE(p.copy_busy_frame(120ms, false, 60));
  EXPECT_TRUE(p.copy_busy_frame(132ms, false, 90));
}

TEST(PresentPolicy, NothingToCopyWhenQuietOrUnchanged) {
  PresentPolicy p(kRefresh, kRefresh);
  p.quiet_frame_taken();
  p.presented(0ms, 3);
  // Quiet with a new generation: its frame comes through the port, the loop does not copy.
  EXPECT_FALSE(p.copy_busy_frame(10ms, true, 4));
  EXPECT_FALSE(p.copy_busy_frame(50ms, true, 4));
  // Busy without drawing anything new.
  EXPECT_FALSE(p.copy_busy_frame(60ms, false, 3));
  EXPECT_FALSE(p.copy_busy_frame(90ms, false, 3));
  EXPECT_FALSE(p.frame_waiting());
}

TEST(PresentPolicy, TheFirstFrameNeedsNoEarlierPresent) {
  PresentPolicy p(kRefresh, 12ms);
  p.quiet_frame_taken();
  EXPECT_TRUE(p.may_present(-5s));
  p.presented(1ms, 2);
  p.quiet_frame_taken();
  EXPECT_FALSE(p.may_present(12ms));
  EXPECT_TRUE(p.may_present(13ms));  // the shorter spacing used under vsync
}

}  // namespace
}  // namespace kazum::sdl
