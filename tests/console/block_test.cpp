/*
 * Checks Console's get_block and put_block in screen mode 13 through a headless port: the packed
 * layout of a block, the five ways of combining it with the screen, its bounds checks and the
 * pacing of repeated copies. The Blocks fixture paints a known pattern with put_block, and the
 * tests take blocks from it, put them back and read single pixels through a probe. Calls that must
 * fail run inside ends_in_error_stop, which also hands back the frame seen during the stop. The
 * pacing tests repeat thousands of copies and measure them on the port's own clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "console/console.h"
#include "console/error_stop_check.h"
#include "platform/headless/headless_port.h"
#include "support/console_probe.h"
#include "support/param_name.h"
#include "support/screen_reader.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;

// Its two bytes differ, so a test can tell which half of a word was overwritten and which was left
// alone.
constexpr std::uint16_t kFill = 0xABCD;

// A picture in which every pixel of a neighbourhood differs.
std::uint8_t pattern(int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 13 + 1); }

// The low byte of a word comes first: index 2404 is the low byte of word 1202 and index 2405 its
// high byte.
std::uint8_t byte_at(const std::vector<std::uint16_t>& words, std::size_t index) {
  const std::uint16_t w = words[index / 2];
  return static_cast<std::uint8_t>(index % 2 == 0 ? w & 0xFF : w >> 8);
}

struct Blocks : testing::Test {
  // The port is declared before the console because members are built in this order and the
  // console is constructed from it.
  HeadlessPort port;
  Console con{port};

  void SetUp() override {
    con.set_screen_mode(13);
    // The pattern, one 320 by 1 row at a time.
    std::vector<std::uint16_t> row(2 + 160);
    // A block starts with its width in bits, at 8 bits a pixel, and then its rows; the pixels
    // follow two to a word, so 320 of them fill the other 160 words.
    row[0] = 8 * 320;
    row[1] = 1;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; x += 2) {
        row[2 + static_cast<std::size_t>(x / 2)] =
            static_cast<std::uint16_t>(pattern(x, y) | (pattern(x + 1, y) << 8));
      }
      con.put_block(0, y, row, 3);
    }
  }

  // The buffer starts full of kFill, so whatever get_block does not write can still be recognised.
  // The default of 5001 words is far more than a 49 by 49 block needs.
  std::vector<std::uint16_t> take(int x1, int y1, int x2, int y2, std::size_t words = 5001) {
    std::vector<std::uint16_t> buffer(words, kFill);
    con.get_block(x1, y1, x2, y2, buffer);
    return buffer;
  }
};

// The other tests compare against pattern(), so this one shows that the set-up painted it, at both
// extreme corners and at an odd column, which is packed in a high byte.
TEST_F(Blocks, TheSetUpPatternIsOnTheScreen) {
  EXPECT_EQ(test::probe(con).pixel(0, 0), pattern(0, 0));
  EXPECT_EQ(test::probe(con).pixel(319, 199), pattern(319, 199));
  EXPECT_EQ(test::probe(con).pixel(123, 45), pattern(123, 45));
}

TEST_F(Blocks, GetBlockLayout) {
  const auto buffer = take(10, 20, 58, 68);
  // Both corners belong to the block: 58 - 10 + 1 = 49 pixels, times 8 is 392 bits.
  EXPECT_EQ(buffer[0], 392);
  EXPECT_EQ(buffer[1], 49);
  // Pixels run row after row with no padding, though 49 is odd: row 1 starts at byte 4 + 49 = 53,
  // the high byte of word 26.
  for (std::size_t i = 0; i < 49 * 49; ++i) {
    const int x = 10 + static_cast<int>(i % 49);
    const int y = 20 + static_cast<int>(i / 49);
    ASSERT_EQ(byte_at(buffer, 4 + i), pattern(x, y)) << "pixel " << x << "," << y;
  }
  // 2405 bytes: the last word's high byte and every word after it stay as they were.
  EXPECT_EQ(byte_at(buffer, 2405), 0xAB);
  EXPECT_EQ(buffer[1202] & 0xFF, pattern(58, 68));
  for (std::size_t w = 1203; w < buffer.size(); ++w) ASSERT_EQ(buffer[w], kFill) << w;
}

TEST_F(Blocks, CornersInAnyOrderTakeTheSameBlock) {
  // Whole buffers are compared, so the header, the pixels and the untouched tail must all agree.
  const auto want = take(10, 20, 58, 68);
  EXPECT_EQ(take(58, 68, 10, 20), want);
  EXPECT_EQ(take(10, 68, 58, 20), want);
  EXPECT_EQ(take(58, 20, 10, 68), want);
}

TEST_F(Blocks, OnePixelAndOneRowBlocks) {
  auto one = take(7, 9, 7, 9, 4);
  EXPECT_EQ(one[0], 8);
  EXPECT_EQ(one[1], 1);
  // A single pixel fills only the low byte of its word; the high byte keeps the fill.
  EXPECT_EQ(one[2], (kFill & 0xFF00) | pattern(7, 9));
  EXPECT_EQ(one[3], kFill);
  auto row = take(0, 5, 319, 5);
  EXPECT_EQ(row[0], 2560);
  EXPECT_EQ(row[1], 1);
  EXPECT_EQ(byte_at(row, 4 + 319), pattern(319, 5));
}

// The six results are in row order, the upper three pixels first. For action 4 the first is 0xCA ^
// 0x5C = 0x96.
struct ActionCase {
  int action;
  std::array<std::uint8_t, 6> result;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << "action " << c.action; }

class Actions : public testing::TestWithParam<ActionCase> {};

// A 3 by 2 block over six known screen pixels.
constexpr std::array<std::uint8_t, 6> kScreen{0xCA, 0xFF, 0x00, 0x3C, 0x55, 0x80};
constexpr std::array<std::uint8_t, 6> kBlock{0x5C, 0x0F, 0x81, 0x3C, 0xAA, 0x01};

TEST_P(Actions, CombineBlockAndScreen) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  // 24 bits are 3 pixels a row. The second row begins in the high byte of the word that ends the
  // first, so b[2] and b[3] share a word.
  const auto pack = [](const std::array<std::uint8_t, 6>& b) {
    return std::vector<std::uint16_t>{24, 2, static_cast<std::uint16_t>(b[0] | b[1] << 8),
                                      static_cast<std::uint16_t>(b[2] | b[3] << 8),
                                      static_cast<std::uint16_t>(b[4] | b[5] << 8)};
  };
  // 5 by 4 pixels are 20 bytes, hence ten words of 0x6363, each holding colour 99 twice.
  const std::vector<std::uint16_t> halo{8 * 5,  4,      0x6363, 0x6363, 0x6363, 0x6363,
                                        0x6363, 0x6363, 0x6363, 0x6363, 0x6363, 0x6363};
  con.put_block(99, 49, halo, 3);  // colour 99 all round the 3 by 2 block at (100, 50)
  con.put_block(100, 50, pack(kScreen), 3);
  // Both earlier puts use action 3, so the screen under this one is exactly kScreen, whatever was
  // there before.
  con.put_block(100, 50, pack(kBlock), GetParam().action);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(test::probe(con).pixel(100 + i % 3, 50 + i / 3),
              GetParam().result[static_cast<std::size_t>(i)])
        << "pixel " << i;
  }
  // The halo spans columns 99 to 103 and rows 49 to 52; a block drawn too wide, too tall or off by
  // one would change one of these pixels.
  for (int x = 99; x <= 103; ++x) {
    EXPECT_EQ(test::probe(con).pixel(x, 49), 99);
    EXPECT_EQ(test::probe(con).pixel(x, 52), 99);
  }
  EXPECT_EQ(test::probe(con).pixel(99, 50), 99);
  EXPECT_EQ(test::probe(con).pixel(103, 51), 99);
}

// Worked out bit by bit from kScreen and kBlock.
INSTANTIATE_TEST_SUITE_P(
    All, Actions,
    testing::Values(ActionCase{0, {0xDE, 0xFF, 0x81, 0x3C, 0xFF, 0x81}},  // OR
                    ActionCase{1, {0x48, 0x0F, 0x00, 0x3C, 0x00, 0x00}},  // AND
                    ActionCase{2, {0xA3, 0xF0, 0x7E, 0xC3, 0x55, 0xFE}},  // NOT b
                    ActionCase{3, {0x5C, 0x0F, 0x81, 0x3C, 0xAA, 0x01}},  // copy
                    ActionCase{4, {0x96, 0xF0, 0x81, 0x00, 0xFF, 0x81}}),
    test::PrintedName());  // XOR

TEST_F(Blocks, BlockDrawnOneRowLowerShowsItsTopRowTwice) {
  const auto block = take(100, 50, 148, 98);
  // The block came from rows 50 to 98 and lands on 51 to 99: row 50 is left alone and shows again
  // in row 51, while old row 99 is covered.
  con.put_block(100, 51, block, 3);
  for (int x = 90; x <= 160; ++x) {
    const bool inside = x >= 100 && x <= 148;
    EXPECT_EQ(test::probe(con).pixel(x, 50), pattern(x, 50)) << x;
    for (int y = 51; y <= 99; ++y) {
      ASSERT_EQ(test::probe(con).pixel(x, y), inside ? pattern(x, y - 1) : pattern(x, y))
          << x << "," << y;
    }
    EXPECT_EQ(test::probe(con).pixel(x, 100), pattern(x, 100)) << x;
  }
}

TEST_F(Blocks, CursorAndColourStay) {
  con.locate(7, 9);
  con.set_color(33);
  const auto block = take(0, 0, 48, 48);
  con.put_block(200, 120, block, 3);
  con.put_block(10, 10, block, 4);
  EXPECT_EQ(test::probe(con).cursor_row(), 7);
  EXPECT_EQ(test::probe(con).cursor_column(), 9);
  EXPECT_EQ(test::probe(con).color(), 33);
}

TEST_F(Blocks, BlockEndingOnTheLastPixelDraws) {
  const auto block = take(0, 0, 48, 48);
  // 271 + 48 = 319 and 151 + 48 = 199, the last column and row that still fit.
  con.put_block(271, 151, block, 3);
  EXPECT_EQ(test::probe(con).pixel(271, 151), pattern(0, 0));
  EXPECT_EQ(test::probe(con).pixel(319, 199), pattern(48, 48));
}

// With x at 272 the right edge is 320, and with y at 152 the bottom is 200, each one pixel too
// far.
struct EdgeCase {
  int x, y;  // upper-left corner of a 49 by 49 block
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << "lower-right corner " << c.x + 48 << "," << c.y + 48;
}

class PastTheEdge : public Blocks, public testing::WithParamInterface<EdgeCase> {};

TEST_P(PastTheEdge, StopsAndDrawsNothing) {
  const auto block = take(0, 0, 48, 48);
  test::ErrorStopSeen seen;
  EXPECT_TRUE(test::ends_in_error_stop(
      con, port, [&] { con.put_block(GetParam().x, GetParam().y, block, 3); }, &seen));
  // The frame was copied during the stop's pause, since the stop then returns to the text display
  // and the picture could no longer be read.
  ASSERT_TRUE(seen.screen);
  // The part of the block that lies on the screen, below the stop's two lines of text.
  const Frame& f = *seen.screen;
  for (int y = std::max(GetParam().y, 40); y < 200 && y <= GetParam().y + 48; ++y) {
    for (int x = GetParam().x; x < 320 && x <= GetParam().x + 48; ++x) {
      ASSERT_EQ(f.pixels[static_cast<std::size_t>(y * 320 + x)], pattern(x, y)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RightAndBottom, PastTheEdge,
                         testing::Values(EdgeCase{272, 100}, EdgeCase{100, 152}, EdgeCase{272, 152},
                                         EdgeCase{300, 60}),
                         test::PrintedName());

// A header of 0 bits (or fewer than 8) or of 0 rows: the block's lower-right pixel would be
// (x - 1) or (y - 1), never a pixel of the block on the screen, so it stops wherever it is put.
struct EmptyBlock {
  // Becomes the test's name, so it must be unique in the list and made of letters and digits.
  const char* name;
  std::uint16_t bits, rows;
  int x, y;
};

class EmptyBlockStops : public Blocks, public testing::WithParamInterface<EmptyBlock> {};

TEST_P(EmptyBlockStops, AndDrawsNothing) {
  const EmptyBlock& e = GetParam();
  const std::vector<std::uint16_t> block{e.bits, e.rows, 0x0909, 0x0909};
  test::ErrorStopSeen seen;
  EXPECT_TRUE(test::ends_in_error_stop(
      con, port, [&] { con.put_block(e.x, e.y, block, 3); }, &seen));
  ASSERT_TRUE(seen.screen);
  // For the cases at the origin this range is empty, as it starts at row 40, so they check only
  // the stop.
  for (int y = std::max(e.y, 40); y < 200 && y < e.y + 2; ++y)
    for (int x = e.x; x < 320 && x < e.x + 2; ++x)
      ASSERT_EQ(seen.screen->pixels[static_cast<std::size_t>(y * 320 + x)], pattern(x, y))
          << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(ZeroSize, EmptyBlockStops,
                         testing::Values(EmptyBlock{"NoBitsAtTheOrigin", 0, 2, 0, 0},
                                         EmptyBlock{"NoRowsAtTheOrigin", 16, 0, 0, 0},
                                         EmptyBlock{"NoBitsInside", 0, 2, 100, 100},
                                         EmptyBlock{"NoRowsInside", 16, 0, 100, 100},
                                         EmptyBlock{"SevenBitsInside", 7, 2, 100, 100},
                                         EmptyBlock{"NothingAtAll", 0, 0, 160, 100},
                                         EmptyBlock{"NoRowsAtTheLastPixel", 8, 0, 319, 199}),
                         [](const testing::TestParamInfo<EmptyBlock>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(Blocks, GetBlockIntoTooSmallABufferStops) {
  // 4 header bytes and 2401 pixels make 2405 bytes, which need 1203 words; 1202 words hold 2404,
  // one pixel short.
  EXPECT_NO_THROW(take(10, 20, 58, 68, 1203));
  EXPECT_TRUE(test::ends_in_error_stop(con, port, [&] { take(10, 20, 58, 68, 1202); }));
}

TEST_F(Blocks, PutBlockFromTooSmallABufferStops) {
  auto block = take(10, 20, 58, 68);
  block.resize(1202);  // the header still says 49 by 49
  EXPECT_TRUE(test::ends_in_error_stop(con, port, [&] { con.put_block(0, 0, block, 3); }));
}

// Rounded operands are clamped to int, so the extremes must reach the checks like any other.
TEST_F(Blocks, WildCornersStop) {
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  // The width between these corners, kMax - kMin + 1, does not fit in an int.
  EXPECT_TRUE(test::ends_in_error_stop(con, port, [&] { take(kMin, 0, kMax, 0); }));
  // The first console has already gone through its stop and is back in the text display, so the
  // second call gets a fresh one.
  HeadlessPort port2;
  Console con2(port2);
  con2.set_screen_mode(13);
  const std::vector<std::uint16_t> block{8, 1, 0};
  EXPECT_TRUE(test::ends_in_error_stop(con2, port2, [&] { con2.put_block(kMax, kMax, block, 3); }));
}

// ---------------------------------------------------------------- pacing on the headless clock

Nanos sum(const std::vector<Nanos>& sleeps) {
  Nanos total{0};
  for (Nanos s : sleeps) total += s;
  return total;
}

struct Pacing : Blocks {
  std::vector<std::uint16_t> block;
  void SetUp() override {
    // The pattern must be painted first, because take() reads the block from the screen.
    Blocks::SetUp();
    block = take(0, 0, 48, 48);
  }
  void melt() {
    // Columns stay within 0 to 270 and rows within 1 to 150, so the far corner reaches at most
    // 318, 198 and no copy runs into the error stop.
    for (int pass = 0; pass < 5000; ++pass) con.put_block(pass % 271, 1 + pass % 150, block, 3);
  }
};

TEST_F(Pacing, OffByDefaultInTests) {
  melt();
  EXPECT_TRUE(port.sleeps.empty());
}

TEST_F(Pacing, FiveThousandCopiesSleepTwoToThreeSeconds) {
  // Switched on only after the set-up, so its 200 row copies are not paced.
  port.pacing = true;
  const Nanos start = port.monotonic_now();
  melt();
  // 2 to 3 seconds over 5000 copies is 0.4 to 0.6 ms each. The sleeps asked for and the time
  // passed on the clock must both fall in that range.
  EXPECT_GE(sum(port.sleeps), 2s);
  EXPECT_LE(sum(port.sleeps), 3s);
  EXPECT_GE(port.monotonic_now() - start, 2s);
  EXPECT_LE(port.monotonic_now() - start, 3s);
  EXPECT_GT(port.sleeps.size(), 100u);  // spread over the copies, not one sleep at the end
}

// A port that wakes late again and again (a page whose every frame takes long to draw): the
// copies keep to their deadlines, so the melt lasts what it lasts on a prompt port.
TEST_F(Pacing, TheMeltKeepsItsLengthHoweverLateTheSleepsReturn) {
  port.pacing = true;
  melt();
  const Nanos steady = port.monotonic_now();
  struct Case {
    Nanos late;
    int every;  // sleeps
  };
  // From a rare small delay to one on every sleep: with every at 400 only each 400th sleep returns
  // late, with 1 each of them does.
  for (const Case c : {Case{10ms, 400}, Case{25ms, 1}, Case{40ms, 1}, Case{100ms, 3}}) {
    HeadlessPort late_port;
    late_port.pacing = true;
    Console late(late_port);
    late.set_screen_mode(13);
    int count = 0;
    late_port.on_sleep = [&](Nanos) {
      if (++count % c.every == 0) late_port.advance(c.late);
    };
    for (int pass = 0; pass < 5000; ++pass) late.put_block(pass % 271, 1 + pass % 150, block, 3);
    EXPECT_GE(late_port.monotonic_now(), steady) << c.late.count();
    // Only the lateness of a final sleep may remain, as no later copy can absorb it; delays that
    // added up would soon exceed this bound.
    EXPECT_LE(late_port.monotonic_now(), steady + c.late) << c.late.count();
  }
}

// Copies after another wait of the game (a key wait, a pause) pace afresh: the wait is not made
// up by racing through them.
TEST_F(Pacing, AWaitBetweenCopiesStartsThePacingAfresh) {
  port.pacing = true;
  melt();
  for (const Nanos wait : {Nanos(21ms), Nanos(500ms), Nanos(1s), Nanos(60s)}) {
    con.delay(wait);
    // Read after the delay, so only the copies are timed. Had they kept their old deadlines, a 60
    // s wait would leave all of them overdue and the melt would finish without sleeping.
    const Nanos start = port.monotonic_now();
    melt();
    EXPECT_GE(port.monotonic_now() - start, 2s) << wait.count();
    EXPECT_LE(port.monotonic_now() - start, 3s) << wait.count();
  }
}

}  // namespace
}  // namespace kazum
