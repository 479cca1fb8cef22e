// Plays the real game headless from a fixed key script and writes PNG pictures of the screen at
// chosen moments: the fight in arena 6 and a story. For the pictures of the README and
// docs/playing.md.
//
//   kazum_screenshot OUTPUT_DIR     writes OUTPUT_DIR/fight.png and OUTPUT_DIR/story.png
//
// Both display modes are shown in the 4:3 shape of the screen they were made for: mode 13 at
// 960 by 720 (three times as wide, 3.6 times as high), mode 12 at twice its size, 1280 by 960.
// Each output pixel takes the colour of the emulated pixel under its centre.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/display.h"
#include "game/driver.h"
#include "game/game_state.h"
#include "game/steps.h"
#include "platform/headless/headless_port.h"

namespace kazum {
namespace {

struct Size {
  int width, height;
};
Size output_size(const Frame& frame) {
  return frame.mode == DisplayMode::kMode13 ? Size{960, 720}
                                            : Size{2 * frame.width, 2 * frame.height};
}

constexpr Key kRight = Key::extended(scan::kRight);
constexpr Key kEnter = Key::character(13);
constexpr Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }

// A picture is taken between the `nth` run of `after` and the step that follows it, so it
// shows what that run left on the screen.
struct Shot {
  const char* file;
  Step after;
  int nth;
};
constexpr Shot kShots[] = {
    {"fight.png", Step::p1_punch, 3},      // the punch's pose, before the next pass clears it
    {"story.png", Step::story_screen, 1},  // the story, as it waits for its key
};

void script_keys(HeadlessPort& port) {
  port.script(ch(' '));                              // the title
  for (int i = 0; i < 11; ++i) port.script(kRight);  // player 1: light cyan
  port.script(kEnter);
  for (int i = 0; i < 13; ++i) port.script(kRight);  // player 2: light magenta
  port.script(kEnter);
  port.script_text("6");  // the Finale
  port.script(kEnter);
  for (int i = 0; i < 15; ++i) port.script(ch('x'));  // player 1 walks up to player 2
  port.script_text("000");                            // player 2 lands three punches
  port.script_text("c c ");                           // player 1 two punches, two kicks
  port.script_text("c");                              // the punch in the fight picture
  port.script_text("c c c");                          // ... and the five hits left
  port.script_text("ab");                             // the two keys of the finish
  port.script_text("s");                              // the winner screen: the story
  port.script_text("n");                              // the story: the next match
}

bool write_png(const Frame& frame, const std::string& path) {
  const Size out = output_size(frame);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(out.width) *
                                static_cast<std::size_t>(out.height) * 3);
  std::size_t at = 0;
  for (int oy = 0; oy < out.height; ++oy) {
    const int y = (2 * oy + 1) * frame.height / (2 * out.height);
    for (int ox = 0; ox < out.width; ++ox) {
      const int x = (2 * ox + 1) * frame.width / (2 * out.width);
      const Rgb6 c = frame.palette[frame.pixels[static_cast<std::size_t>(y * frame.width + x)]];
      rgb[at++] = level_to_8bit(c.r);
      rgb[at++] = level_to_8bit(c.g);
      rgb[at++] = level_to_8bit(c.b);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(out.width);
  image.height = static_cast<png_uint_32>(out.height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), out.width * 3, nullptr) == 0) {
    std::fprintf(stderr, "kazum_screenshot: %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

int run(const std::string& out_dir) {
  HeadlessPort port;
  port.set_time_of_day({12, 0, 0, 0});  // the clock decides the finish and the story's rolls
  script_keys(port);
  Console console(port);
  GameState state;
  Game g{console, state};

  int counts[static_cast<int>(Step::end) + 1] = {};
  std::size_t next_shot = 0;
  bool ok = true;
  bool started = false;
  Step last = Step::start;
  auto before = [&](Step step) {
    if (started) {
      const int n = ++counts[static_cast<int>(last)];
      const Shot& shot = kShots[next_shot];
      if (last == shot.after && n == shot.nth) {
        Frame frame;
        console.copy_frame(frame);
        ok = write_png(frame, out_dir + "/" + shot.file) && ok;
        ++next_shot;
      }
    }
    started = true;
    last = step;
    return next_shot == std::size(kShots);
  };
  try {
    run_steps(g, Step::start, before);
  } catch (const ScriptExhausted&) {
    std::fprintf(stderr, "kazum_screenshot: the key script ran out before the last picture\n");
    return 1;
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "kazum_screenshot: the game ended (code %d) before the last picture\n",
                 e.code);
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace kazum

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kazum_screenshot OUTPUT_DIR\n");
    return 2;
  }
  return kazum::run(argv[1]);
}
