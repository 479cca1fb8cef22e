// The game's icon: crisp at every size, one design at all of them, and the committed SVG the one
// the code writes.
#include "platform/common/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace kazum::platform {
namespace {

constexpr std::uint32_t kDesignColours[] = {0xFF000000u, 0xFF55FF55u, 0xFFFF5555u, 0xFFFFFF55u};

class IconAtSize : public ::testing::TestWithParam<int> {};

TEST_P(IconAtSize, EveryPixelIsADesignColourOrTransparent) {
  const int size = GetParam();
  const std::vector<std::uint32_t> px = draw_icon(size);
  ASSERT_EQ(px.size(), static_cast<std::size_t>(size * size));
  const std::set<std::uint32_t> allowed(std::begin(kDesignColours), std::end(kDesignColours));
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (px[i] == 0u) continue;
    ASSERT_TRUE(allowed.count(px[i])) << std::hex << px[i] << " at pixel " << std::dec << i;
  }
}

// Away from the rounded corners, each 16th of the icon is one solid block of the 16-pixel
// drawing's colour: the same design, enlarged by whole pixels only.
TEST_P(IconAtSize, IsTheSixteenPixelDesignEnlargedByWholePixels) {
  const int size = GetParam();
  const int scale = size / kIconGrid;
  const std::vector<std::uint32_t> base = draw_icon(kIconGrid);
  const std::vector<std::uint32_t> px = draw_icon(size);
  auto corner = [](int g) { return g < 2 || g >= kIconGrid - 2; };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int gx = x / scale, gy = y / scale;
      if (corner(gx) && corner(gy)) continue;
      ASSERT_EQ(px[static_cast<std::size_t>(y * size + x)],
                base[static_cast<std::size_t>(gy * kIconGrid + gx)])
          << "pixel " << x << "," << y << " at size " << size;
    }
  }
  // The corners are cut round: the outermost pixel is clear, the edge's middle is not.
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[static_cast<std::size_t>(size * size - 1)], 0u);
  EXPECT_NE(px[static_cast<std::size_t>(size / 2)], 0u);
}

INSTANTIATE_TEST_SUITE_P(DesktopSizes, IconAtSize, ::testing::Values(16, 32, 48, 64, 128, 256),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::to_string(p.param) + "px";
                         });

// What a window offers its desktop: every size from 16 to 256, each the drawing at that size
// after its width and height, and nothing more.
TEST(Icon, TheWindowsSetHoldsEverySizeFrom16To256) {
  EXPECT_EQ(std::vector<int>(std::begin(kWindowIconSizes), std::end(kWindowIconSizes)),
            (std::vector<int>{16, 32, 48, 64, 128, 256}));
  const std::vector<std::uint32_t> set = icon_set(kWindowIconSizes);
  std::size_t at = 0;
  for (const int size : kWindowIconSizes) {
    ASSERT_LE(at + 2, set.size()) << "no " << size << " pixel icon";
    EXPECT_EQ(set[at], static_cast<std::uint32_t>(size));
    EXPECT_EQ(set[at + 1], static_cast<std::uint32_t>(size));
    const std::vector<std::uint32_t> want = draw_icon(size);
    ASSERT_LE(at + 2 + want.size(), set.size()) << "the " << size << " pixel icon is cut short";
    EXPECT_TRUE(std::equal(want.begin(), want.end(), set.begin() + static_cast<long>(at) + 2))
        << "the " << size << " pixel icon is not the drawing";
    at += 2 + want.size();
  }
  EXPECT_EQ(at, set.size());
}

TEST(Icon, ShowsBothFightersAndTheFloor) {
  const std::vector<std::uint32_t> px = draw_icon(kIconGrid);
  std::set<std::uint32_t> seen(px.begin(), px.end());
  for (std::uint32_t c : kDesignColours) EXPECT_TRUE(seen.count(c)) << std::hex << c;
}

TEST(Icon, SizesThatAreNoMultipleOfTheGridAreRefused) {
  EXPECT_THROW(draw_icon(40), std::invalid_argument);
  EXPECT_THROW(draw_icon(0), std::invalid_argument);
}

TEST(Icon, CommittedSvgIsTheOneTheCodeWrites) {
  std::ifstream file(KAZUM_ICON_SVG, std::ios::binary);
  ASSERT_TRUE(file) << KAZUM_ICON_SVG;
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), icon_svg()) << "regenerate data/kazum.svg with icongen";
}

}  // namespace
}  // namespace kazum::platform
