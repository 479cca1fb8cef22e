#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/display.h"
#include "platform/headless/headless_port.h"

namespace kazum {
namespace {

using namespace std::chrono_literals;

// A full-screen block of one colour.
std::vector<std::uint16_t> full_screen(std::uint8_t color) {
  std::vector<std::uint16_t> b(2 + 320 * 200 / 2, static_cast<std::uint16_t>(color * 0x0101));
  b[0] = 8 * 320;
  b[1] = 200;
  return b;
}

// What a presenter checks in every frame it copies.
struct FrameChecks {
  std::atomic<int> frames{0};
  std::atomic<int> bad_size{0};
  std::atomic<int> torn{0};
  std::atomic<int> backwards{0};

  void check(const Frame& f, std::uint64_t& last_generation) {
    ++frames;
    const ModeGeometry& g = geometry(f.mode);
    if (f.width != g.width || f.height != g.height ||
        f.pixels.size() != static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height)) {
      ++bad_size;
    }
    if (f.generation < last_generation) ++backwards;
    last_generation = f.generation;
    // After a full-screen fill the whole frame has the fill's colour; a frame copied halfway
    // through a fill would show two.
    if (f.mode == DisplayMode::kMode13 && !f.pixels.empty() && f.pixels.back() != 0) {
      for (std::uint8_t p : f.pixels) {
        if (p != f.pixels.back()) {
          ++torn;
          break;
        }
      }
    }
  }
};

TEST(FrameCopy, PresenterSeesWholeFramesWhileTheGameDraws) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  std::vector<std::vector<std::uint16_t>> fills;
  for (int c = 1; c <= 8; ++c) fills.push_back(full_screen(static_cast<std::uint8_t>(c * 30)));

  std::atomic<bool> done{false};
  FrameChecks copies;
  FrameChecks quiet_copies;
  std::atomic<int> generation_backwards{0};

  // At a quiet point the frame is copied on the game thread, as the SDL port does.
  Frame quiet_frame;
  std::uint64_t last_quiet = 0;
  port.on_quiet = [&] {
    con.copy_frame(quiet_frame);
    quiet_copies.check(quiet_frame, last_quiet);
  };
  std::thread presenter([&] {
    Frame f;
    std::uint64_t last = 0;
    std::uint64_t last_seen = 0;
    while (!done.load()) {
      const std::uint64_t g = con.generation();
      if (g < last_seen) ++generation_backwards;
      last_seen = g;
      con.copy_frame(f);
      copies.check(f, last);
      (void)con.is_quiet();
    }
  });

  int exit_code = -1;
  std::thread game([&] {
    try {
      for (int i = 0; i < 5000; ++i) {
        if (i % 500 == 250) con.set_screen_mode(12);
        if (i % 500 == 300) con.set_screen_mode(13);
        con.clear_screen();
        con.print_line("pass " + std::to_string(i));
        con.print_line("a second line of text");
        if (con.mode() == DisplayMode::kMode13)
          con.put_block(0, 0, fills[static_cast<std::size_t>(i % 8)], 3);
        if (i % 10 == 0) con.delay(1ms);  // a quiet point
      }
      con.end_program();
    } catch (const ProgramExit& e) {
      exit_code = e.code;
    }
    done.store(true);
  });

  game.join();
  presenter.join();
  EXPECT_EQ(exit_code, 0);
  EXPECT_GT(copies.frames.load(), 0);
  EXPECT_GT(quiet_copies.frames.load(), 0);
  EXPECT_EQ(copies.bad_size.load(), 0);
  EXPECT_EQ(copies.torn.load(), 0);
  EXPECT_EQ(copies.backwards.load(), 0);
  EXPECT_EQ(quiet_copies.bad_size.load(), 0);
  EXPECT_EQ(quiet_copies.torn.load(), 0);
  EXPECT_EQ(quiet_copies.backwards.load(), 0);
  EXPECT_EQ(generation_backwards.load(), 0);
}

// A presenter told "quiet" while the game draws would show half-drawn frames: the flag must end
// with the wait on every path out of it, a notice that throws included.
TEST(QuietPoint, EndsWithTheWaitEvenWhenTheNoticeThrows) {
  struct NoticeFailed {};
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  port.on_quiet = [] { throw NoticeFailed{}; };
  port.script(Key::character('k'));

  con.print_line("drawn");
  EXPECT_THROW(con.delay(1ms), NoticeFailed);
  EXPECT_FALSE(con.is_quiet());

  con.print_line("drawn again");
  EXPECT_THROW((void)con.wait_key(), NoticeFailed);
  EXPECT_FALSE(con.is_quiet());

  port.pacing = true;
  const std::vector<std::uint16_t> block{8, 1, 7};
  EXPECT_THROW(con.put_block(0, 0, block, 3), NoticeFailed);
  EXPECT_FALSE(con.is_quiet());
}

// A real keyboard: nothing arrives unless the platform pushes it, so a key wait really blocks.
class SilentKeyboard : public HeadlessPort {
 public:
  void key_starved(KeyQueue& /*queue*/) override {}
};

// Blocks the calling thread until the game thread has reached a quiet point with a new frame.
class QuietSignal {
 public:
  explicit QuietSignal(HeadlessPort& port) {
    port.on_quiet = [this] {
      reached_.store(true);
      reached_.notify_all();
    };
  }
  void wait() const { reached_.wait(false); }

 private:
  std::atomic<bool> reached_{false};
};

TEST(Quit, UnwindsAGameBlockedInAKeyWait) {
  SilentKeyboard port;
  Console con(port);
  con.set_screen_mode(13);
  QuietSignal quiet(port);
  std::atomic<int> exit_code{-1};
  std::thread game([&] {
    try {
      con.print_line("waiting");
      (void)con.wait_key();
    } catch (const ProgramExit& e) {
      exit_code = e.code;
    }
  });
  // Once the game is waiting, ask it to quit from this thread.
  quiet.wait();
  EXPECT_TRUE(con.is_quiet());
  con.request_quit(3);
  game.join();
  EXPECT_EQ(exit_code.load(), 3);
  EXPECT_TRUE(con.quit_requested());
}

TEST(Quit, UnwindsAGameThatKeepsDrawing) {
  HeadlessPort port;
  Console con(port);
  con.set_screen_mode(13);
  QuietSignal quiet(port);
  std::atomic<int> exit_code{-1};
  std::thread game([&] {
    try {
      for (;;) {
        con.print_line("still drawing");
        con.delay(1ms);
      }
    } catch (const ProgramExit& e) {
      exit_code = e.code;
    }
  });
  quiet.wait();
  con.request_quit(5);
  game.join();
  EXPECT_EQ(exit_code.load(), 5);
}

}  // namespace
}  // namespace kazum
