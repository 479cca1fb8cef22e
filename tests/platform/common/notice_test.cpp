// The notice line of online play: how long it stays, what stands under it, and where its glyphs
// go over pictures of the sizes windows have.
#include "platform/common/notice.h"

#include <gtest/gtest.h>

#include <string>

#include "console/glyphs.h"

namespace kazum::platform {
namespace {

using namespace std::chrono_literals;

TEST(Notice, AToldLineStaysFiveSecondsOverTheStandingOne) {
  Notice n;
  EXPECT_EQ(n.text(0s), "");
  EXPECT_FALSE(n.changes_at(0s));
  n.stand(std::string(kWaitingForOtherSide));
  EXPECT_EQ(n.text(1s), kWaitingForOtherSide);
  n.tell("the guest left", 2s);
  EXPECT_EQ(n.text(2s), "the guest left");
  EXPECT_EQ(n.text(6999ms), "the guest left");
  EXPECT_EQ(n.changes_at(3s), 7s);
  EXPECT_EQ(n.text(7s), kWaitingForOtherSide);
  EXPECT_FALSE(n.changes_at(7s));
  n.stand({});
  EXPECT_EQ(n.text(7s), "");
  n.tell("later", 8s);  // a later one takes the place of the one before
  n.tell("last", 9s);
  EXPECT_EQ(n.text(13'500ms), "last");
}

TEST(QuietLink, QuietAfterFiveSecondsUnheardUntilHeardOrGone) {
  QuietLink q;
  const struct {
    std::optional<Nanos> last_heard;
    Nanos now;
    std::optional<bool> change;
  } looks[] = {
      {0s, 1s, std::nullopt},
      {0s, 4999ms, std::nullopt},
      {0s, 5s, true},
      {0s, 9s, std::nullopt},
      {9s, 9s, false},
      {9s, 13s, std::nullopt},
      {9s, 14s, true},
      {std::nullopt, 15s, false},  // given up
      {std::nullopt, 60s, std::nullopt},
  };
  for (const auto& l : looks) {
    EXPECT_EQ(q.look(l.last_heard, l.now), l.change) << l.now.count();
  }
}

TEST(NoticeLayout, LowestRowsOfThePictureAtAWholeScale) {
  const std::string long_text =
      "the connection with the host is lost: nothing heard from the other side for 30 s: the "
      "connection is lost";
  const struct {
    Rect picture;
    std::string text;
    int scale;
    int columns;
    std::vector<std::string> lines;
  } cases[] = {
      {{0, 0, 1280, 960}, "the guest left", 2, 78, {"the guest left"}},
      {{0, 0, 640, 480}, "the guest left", 1, 78, {"the guest left"}},
      {{160, 0, 960, 720}, "x", 1, 118, {"x"}},
      {{0, 0, 1280, 960},
       long_text,
       2,
       78,
       {"the connection with the host is lost: nothing heard from the other side for 30",
        "s: the connection is lost"}},
      // Cut: a word longer than a line, and more lines than three.
      {{0, 0, 160, 200}, "abcdefghijklmnopqrstuvwxyz", 1, 18, {"abcdefghijklmnopqr", "stuvwxyz"}},
      {{0, 0, 160, 200},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh",
       1,
       18,
       {"aaaa bbbb cccc", "dddd eeee ffff", "gggg hhhh"}},
      {{0, 0, 96, 200}, "aaaa bbbb cccc dddd eeee", 1, 10, {"aaaa bbbb", "cccc dddd", "eeee"}},
      {{0, 0, 80, 200}, "aaaa bbbb cccc dddd eeee", 1, 8, {"aaaa", "bbbb", "cccc..."}},
      // Not ASCII: one '?' a character.
      {{0, 0, 640, 480}, "caf\xc3\xa9 \xe2\x98\x83", 1, 78, {"caf? ?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const NoticeLayout l = layout_notice(c.text, c.picture);
    EXPECT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.lines, c.lines);
    // A black band across the picture's whole width, on its lowest rows, four glyph pixels of
    // it above and below the text; the text one glyph in from the left.
    const int band_h = static_cast<int>(c.lines.size()) * 16 * c.scale + 8 * c.scale;
    EXPECT_EQ(l.band, (Rect{c.picture.x, c.picture.y + c.picture.h - band_h, c.picture.w, band_h}));
    EXPECT_EQ(l.text_x, c.picture.x + 8 * c.scale);
    EXPECT_EQ(l.text_y, l.band.y + 4 * c.scale);
  }
}

TEST(NoticeLayout, NothingWithoutTextOrRoom) {
  EXPECT_TRUE(layout_notice("", {0, 0, 1280, 960}).lines.empty());
  EXPECT_TRUE(layout_notice("the guest left", {0, 0, 16, 960}).lines.empty());
  EXPECT_TRUE(layout_notice("the guest left", {0, 0, 640, 20}).lines.empty());
}

TEST(NoticeLayout, TheInkIsTheConsolesGlyphs) {
  const NoticeLayout l = layout_notice("Ab", {0, 0, 640, 480});
  const std::vector<std::uint8_t> ink = notice_ink(l);
  const int width = l.columns * 8;
  ASSERT_EQ(ink.size(), static_cast<std::size_t>(width * 16));
  for (int c = 0; c < l.columns; ++c) {
    const std::uint8_t code = c < 2 ? static_cast<std::uint8_t>("Ab"[c]) : ' ';
    for (int y = 0; y < 16; ++y) {
      std::uint8_t row = 0;
      for (int x = 0; x < 8; ++x)
        if (ink[static_cast<std::size_t>(y * width + c * 8 + x)] != 0) row |= 0x80 >> x;
      ASSERT_EQ(row, kGlyphs8x16[code][static_cast<std::size_t>(y)]) << "column " << c;
    }
  }
}

}  // namespace
}  // namespace kazum::platform
