// The palette as the pixels the presenters upload.
#include "platform/common/colours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kazum::platform {
namespace {

TEST(Colours, PaletteEntriesBecomeOpaquePixelsOfEachFormat) {
  // Entries left at zero must still come out opaque: entry 0 is black with alpha 0xFF.
  Palette palette{};
  palette[1] = {63, 0, 0};
  palette[2] = {0, 63, 0};
  palette[3] = {21, 42, 63};  // 85, 170, 255 in 8 bits
  const Colours argb = palette_colours(palette, PixelFormat::kArgbWord);
  EXPECT_EQ(argb[0], 0xFF000000u);
  EXPECT_EQ(argb[1], 0xFFFF0000u);
  EXPECT_EQ(argb[2], 0xFF00FF00u);
  EXPECT_EQ(argb[3], 0xFF55AAFFu);
  const Colours rgba = palette_colours(palette, PixelFormat::kRgbaBytes);
  // The bytes are compared in memory order, red first, because the word's value would depend on
  // the machine's endianness.
  unsigned char bytes[4];
  std::memcpy(bytes, &rgba[3], 4);
  EXPECT_EQ(bytes[0], 85);
  EXPECT_EQ(bytes[1], 170);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[3], 255);
  std::memcpy(bytes, &rgba[1], 4);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 0);
}

TEST(Colours, EveryPixelOfARowIsLookedUp) {
  Colours colours{};
  // A different value for each index, so a wrong lookup shows: index 128 gives 0x1080.
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = 0x1000u + static_cast<std::uint32_t>(i);
  const std::vector<std::uint8_t> row{0, 255, 7, 7, 128};
  // One slot more than the row's five pixels; it must keep 0xDEAD, which shows that nothing is
  // written past the row's end.
  std::vector<std::uint32_t> out(row.size() + 1, 0xDEADu);
  colour_row(row, colours, out.data());
  EXPECT_EQ(out,
            (std::vector<std::uint32_t>{0x1000u, 0x10FFu, 0x1007u, 0x1007u, 0x1080u, 0xDEADu}));
}

}  // namespace
}  // namespace kazum::platform
