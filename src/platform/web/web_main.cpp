// kazum in a web browser: the game's loop on the page's main thread, the page's events fed in
// through the exported functions below, frames and sounds handed to the page's script
// (page.js). A run that ends shows the console's last screen and a line saying so; any key then
// starts a fresh run from the title.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/common/key_map.h"
#include "platform/common/key_repeat.h"
#include "platform/common/layout.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_port.h"

namespace kazum::web {
namespace {

// clang-format off
// Timers are clamped to 4 ms once nested, far longer than a paced block copy's half a
// millisecond: shorter waits yield through a message instead, which the page takes at once after
// anything due (a frame, a key).
EM_ASYNC_JS(void, js_sleep_ms, (double ms), {
  await new Promise(resolve => Module.kazum.sleep(ms, resolve));
});
EM_ASYNC_JS(void, js_wait_key, (), {
  await new Promise(resolve => { Module.kazum.wakeKey = resolve; });
});
EM_JS(void, js_wake_key, (), {
  const wake = Module.kazum.wakeKey;
  Module.kazum.wakeKey = null;
  if (wake) wake();
});
EM_JS(void, js_request_frame, (), { Module.kazum.requestFrame(); });
EM_JS(void, js_present, (const std::uint8_t* rgba, int width, int height), {
  Module.kazum.present(rgba, width, height);
});
EM_JS(void, js_beep, (), { Module.kazum.beep(); });
EM_JS(void, js_show_ended, (int ended), { Module.kazum.showEnded(ended !== 0); });
EM_JS(void, js_crash, (const char* message), { Module.kazum.crash(UTF8ToString(message)); });
EM_JS(void, js_schedule_repeat, (double ms), { Module.kazum.scheduleRepeat(ms); });
EM_JS(void, js_cancel_repeat, (), { Module.kazum.cancelRepeat(); });
// clang-format on

// The page's state of the run, reached from the exported functions.
struct Page {
  WebPort port;
  platform::KeyMapper keys;
  // Held keys repeat here, each on its own; the browser's repeats follow only the last key held.
  platform::KeyRepeater repeater;
  Console* console = nullptr;  // the run in progress, if any
  bool ended = false;          // between runs: the next key starts one
  std::uint64_t shown_generation = ~std::uint64_t{0};
  Frame frame;
  std::vector<std::uint8_t> rgba;
  char code[64] = {};
  char key[64] = {};
  platform::Scaling scaling = platform::Scaling::kSharp;
  // What the screen reads decides which keys the browser may have; the game gives no notice of
  // it yet, so the page assumes nothing.
  ScreenReads reads = ScreenReads::kUnknown;
  int layout[8] = {};
};

Page& page() {
  static Page p;
  return p;
}

// Converts the console's display to RGBA and hands it to the page, if it changed.
void present(bool force) {
  Page& p = page();
  if (p.console == nullptr) return;
  if (!force && p.console->generation() == p.shown_generation) return;
  p.shown_generation = p.console->copy_frame(p.frame);
  std::uint32_t colours[256];
  for (std::size_t i = 0; i < 256; ++i) {
    const Rgb6 c = p.frame.palette[i];
    // Bytes in memory R, G, B, A: a little-endian word A<<24 | B<<16 | G<<8 | R.
    colours[i] = 0xFF000000u | (std::uint32_t{level_to_8bit(c.b)} << 16) |
                 (std::uint32_t{level_to_8bit(c.g)} << 8) | std::uint32_t{level_to_8bit(c.r)};
  }
  const std::size_t n = p.frame.pixels.size();
  p.rgba.resize(n * 4);
  auto* out = reinterpret_cast<std::uint32_t*>(p.rgba.data());
  for (std::size_t i = 0; i < n; ++i) out[i] = colours[p.frame.pixels[i]];
  js_present(p.rgba.data(), p.frame.width, p.frame.height);
}

void push_keys(const std::vector<Key>& keys) {
  Page& p = page();
  if (p.console == nullptr || keys.empty()) return;
  for (const Key key : keys) p.console->keys().push(key);
  p.port.key_arrived();
}

// Asks the page to call kazum_repeat when the next held key is due, or to stop its timer when
// nothing is held. A repeat already due (the timer fired a little early) is asked for at once.
void schedule_repeat() {
  Page& p = page();
  const std::optional<Nanos> due = p.repeater.next_due();
  if (!due) {
    js_cancel_repeat();
    return;
  }
  const Nanos wait = std::max(Nanos(0), *due - p.port.monotonic_now());
  js_schedule_repeat(static_cast<double>(wait.count()) / 1e6);
}

void run_forever() {
  Page& p = page();
  for (;;) {
    {
      Console console(p.port);
      p.console = &console;
      p.ended = false;
      p.shown_generation = ~std::uint64_t{0};
      js_show_ended(0);
      try {
        run_game(console);
      } catch (const ProgramExit&) {
        // The game's own end: the console's text display stays on the page.
      } catch (const std::exception& e) {
        present(true);
        p.console = nullptr;
        js_crash((std::string("the game stopped on an internal error: ") + e.what()).c_str());
        return;
      }
      present(true);
      p.console = nullptr;
    }
    p.ended = true;
    js_show_ended(1);
    p.port.wait_for_key();
  }
}

}  // namespace

void WebPort::sleep_until(Nanos deadline) {
  for (Nanos now = monotonic_now(); now < deadline; now = monotonic_now()) {
    js_sleep_ms(static_cast<double>((deadline - now).count()) / 1e6);
  }
}

void WebPort::beep() { js_beep(); }

void WebPort::key_starved(KeyQueue& queue) {
  while (queue.empty()) js_wait_key();
}

void WebPort::display_quiet() { js_request_frame(); }

void WebPort::key_arrived() { js_wake_key(); }

void WebPort::wait_for_key() { js_wait_key(); }

}  // namespace kazum::web

using kazum::web::page;

extern "C" {

// Two buffers the page writes a key event's `code` and `key` into, as UTF-8 (cut to fit, the
// terminating zero included).
EMSCRIPTEN_KEEPALIVE char* kazum_code_buffer() { return page().code; }
EMSCRIPTEN_KEEPALIVE char* kazum_key_buffer() { return page().key; }
EMSCRIPTEN_KEEPALIVE int kazum_key_buffer_size() {
  static_assert(sizeof(kazum::web::Page::code) == sizeof(kazum::web::Page::key));
  return static_cast<int>(sizeof(kazum::web::Page::code));
}

// A keydown on the canvas, its code and key in the buffers. Returns 0 when the game does not
// take the key (the browser keeps it), 1 when it does, 2 when it asks to switch full screen, 3
// when it switched the scaling (the page draws again).
EMSCRIPTEN_KEEPALIVE int kazum_key_down(int shift, int ctrl, int left_alt, int right_alt,
                                        int meta, int num_lock, int repeat) {
  kazum::web::Page& p = page();
  kazum::web::BrowserKey k{p.code, p.key};
  k.shift = shift != 0;
  k.ctrl = ctrl != 0;
  k.left_alt = left_alt != 0;
  k.right_alt = right_alt != 0;
  k.meta = meta != 0;
  k.num_lock = num_lock != 0;
  k.repeat = repeat != 0;
  const kazum::web::WebKeyResult r = kazum::web::key_down(p.keys, k, p.reads);
  if (r.toggle_scaling) {
    using kazum::platform::Scaling;
    p.scaling = p.scaling == Scaling::kSharp ? Scaling::kInteger : Scaling::kSharp;
  }
  const int answer = r.toggle_fullscreen ? 2 : r.toggle_scaling ? 3 : (r.taken ? 1 : 0);
  // The browser's own repeats give nothing: held keys repeat through the repeater. A held
  // Alt+Enter is still kept from the browser, and switches nothing.
  if (repeat != 0) return r.taken ? 1 : 0;
  if (p.ended) {
    // Between runs any key the game would take starts the next one.
    if (r.taken) p.port.key_arrived();
    return answer;
  }
  kazum::web::push_keys(r.keys);
  if (r.usage != 0 && r.keys.size() == 1) {
    p.repeater.press(r.usage, r.keys.front(), p.port.monotonic_now());
    kazum::web::schedule_repeat();
  }
  return answer;
}

// A keyup on the canvas, its code in the code buffer.
EMSCRIPTEN_KEEPALIVE void kazum_key_up() {
  kazum::web::Page& p = page();
  if (const auto usage = kazum::platform::usage_of_code(p.code)) p.repeater.release(*usage);
  kazum::web::schedule_repeat();
}

// The canvas lost the keyboard: its key-ups go elsewhere, so nothing held repeats any more.
EMSCRIPTEN_KEEPALIVE void kazum_keys_lost() {
  page().repeater.release_all();
  kazum::web::schedule_repeat();
}

// The page's repeat timer: the held keys now due.
EMSCRIPTEN_KEEPALIVE void kazum_repeat() {
  kazum::web::Page& p = page();
  kazum::web::push_keys(p.repeater.take_due(p.port.monotonic_now()));
  kazum::web::schedule_repeat();
}

// Presents the display if it changed since the last frame: the page calls it once per display
// refresh after a quiet point asked for a frame.
EMSCRIPTEN_KEEPALIVE void kazum_frame() { kazum::web::present(false); }

// The scaling to start with (the page's ?scale=integer): 0 sharp, 1 integer.
EMSCRIPTEN_KEEPALIVE void kazum_set_scaling(int integer) {
  page().scaling =
      integer != 0 ? kazum::platform::Scaling::kInteger : kazum::platform::Scaling::kSharp;
}

// Where a screen of src_w by src_h goes on a canvas of out_w by out_h device pixels, as the
// desktop's presenter places it. Returns a pointer to seven ints: the rectangle (x, y, w, h),
// the whole-number enlargement (w, h) drawn with nearest sampling before a smooth fit into the
// rectangle, and 1 when that enlargement is the rectangle itself (integer scaling, or an exact
// multiple: no smooth pass).
EMSCRIPTEN_KEEPALIVE int* kazum_layout(int out_w, int out_h, int src_w, int src_h) {
  namespace pf = kazum::platform;
  int* l = page().layout;
  const pf::Size source{src_w, src_h};
  // Canvases this large still fit the browsers' limits and memory.
  constexpr pf::Size kLimit{8192, 8192};
  std::optional<pf::Rect> r;
  if (page().scaling == pf::Scaling::kInteger) r = pf::integer_rect(source, {out_w, out_h});
  pf::Size scaled{};
  if (r) {
    scaled = {r->w, r->h};
  } else {
    r = pf::screen_rect({out_w, out_h});
    const pf::Size k = pf::sharp_prescale(source, {r->w, r->h}, kLimit);
    scaled = {src_w * k.w, src_h * k.h};
  }
  l[0] = r->x;
  l[1] = r->y;
  l[2] = r->w;
  l[3] = r->h;
  l[4] = scaled.w;
  l[5] = scaled.h;
  l[6] = scaled.w == r->w && scaled.h == r->h ? 1 : 0;
  return l;
}

}  // extern "C"

int main() {
  kazum::web::run_forever();
  return 0;
}
