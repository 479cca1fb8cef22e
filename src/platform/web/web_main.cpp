// kazum in a web browser: the game's loop on the page's main thread, the page's events fed in
// through the exported functions below, frames and sounds handed to the page's script
// (page.js). A run that ends shows the console's last screen and a line saying so; any key then
// starts a fresh run from the title.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "platform/common/fight_keys.h"
#include "platform/common/gamepad_rules.h"
#include "platform/common/key_map.h"
#include "platform/common/key_repeat.h"
#include "platform/common/key_setup.h"
#include "platform/common/layout.h"
#include "platform/common/settings.h"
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
EM_JS(void, js_save_settings, (const char* text), {
  if (Module.kazum.saveSettings) Module.kazum.saveSettings(UTF8ToString(text));
});
// clang-format on

// The key-setup screen's presses: kept by kazum_key_down while the screen reads kKeySetup.
struct SetupPresses final : platform::PhysicalKeys {
  std::optional<platform::PhysicalPress> kept;
  std::optional<platform::PhysicalPress> take_press() override {
    std::optional<platform::PhysicalPress> p = kept;
    kept.reset();
    return p;
  }
};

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
  int layout[8] = {};

  // ---- controls (gamepads.js's side of the page): pads, fight keys, settings ----
  platform::Gamepads pads{repeater};
  ScreenReads reads = ScreenReads::kNothing;
  platform::Settings settings;  // as the page's local storage keeps them
  platform::FightBindings bindings;
  SetupPresses presses;
  std::vector<char> settings_text;
  bool setup_next = false;  // the "Keys" button: the next run starts with the key-setup screen
  bool abort_run = false;   // ... and the run in progress ends at its next wait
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

// Asks the page to call kazum_repeat when the next held key is due.
void schedule_repeat() {
  Page& p = page();
  const std::optional<Nanos> due = p.repeater.next_due();
  js_schedule_repeat(due ? static_cast<double>((*due - p.port.monotonic_now()).count()) / 1e6
                         : -1.0);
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
        if (p.setup_next) {
          p.setup_next = false;
          const auto keys = platform::run_key_setup(console, p.presses, p.settings.fight_keys);
          p.bindings = platform::FightBindings(keys);
          p.settings.fight_keys = keys;
          js_save_settings(platform::format_settings(p.settings).c_str());
        }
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
    if (std::exchange(p.abort_run, false) || p.setup_next) continue;  // "Keys": the setup screen
    p.ended = true;
    js_show_ended(1);
    p.port.wait_for_key();
  }
}

}  // namespace

void WebPort::sleep_until(Nanos deadline) {
  for (Nanos now = monotonic_now(); now < deadline; now = monotonic_now()) {
    js_sleep_ms(static_cast<double>((deadline - now).count()) / 1e6);
    if (page().abort_run) throw ProgramExit{0};
  }
}

void WebPort::beep() { js_beep(); }

void WebPort::key_starved(KeyQueue& queue) {
  while (queue.empty()) {
    js_wait_key();
    if (page().abort_run) throw ProgramExit{0};
  }
}

void WebPort::screen_reads(ScreenReads what) {
  page().reads = what;
  page().pads.screen_reads(what);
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
                                        int num_lock, int repeat) {
  kazum::web::Page& p = page();
  const kazum::web::BrowserKey k{p.code,        p.key,          shift != 0,    ctrl != 0,
                                 left_alt != 0, right_alt != 0, num_lock != 0, repeat != 0};
  const kazum::web::WebKeyResult r = kazum::web::key_down(p.keys, k);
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
  using kazum::ScreenReads;
  if (p.reads == ScreenReads::kKeySetup && r.usage != 0 && !r.toggle_fullscreen &&
      !r.toggle_scaling) {
    // The key-setup screen takes the physical key; the key pushed with it ends its wait.
    p.presses.kept =
        kazum::platform::PhysicalPress{r.usage, kazum::platform::layout_char_of_key(p.key)};
    kazum::web::push_keys({kazum::Key::character(0)});
    return 1;
  }
  std::vector<kazum::Key> keys = r.keys;
  if (p.reads == ScreenReads::kFight) {
    if (const auto bound = p.bindings.bound(r.usage)) {  // a fight key the players set
      keys = {*bound};
    } else {
      std::erase_if(keys, [&](kazum::Key k) { return p.bindings.replaced(k); });
    }
  }
  if (r.toggle_scaling) {
    p.settings.scaling = p.scaling;
    kazum::web::js_save_settings(kazum::platform::format_settings(p.settings).c_str());
  }
  kazum::web::push_keys(keys);
  if (r.usage != 0 && keys.size() == 1) {
    p.repeater.press(r.usage, keys.front(), p.port.monotonic_now());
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

// ---- controls: gamepads (gamepads.js polls them), the "Keys" button, the kept settings ----

// A pad (the Gamepad API's index) plugged in (1) or out (0).
EMSCRIPTEN_KEEPALIVE void kazum_pad_connected(int pad, int connected) {
  kazum::web::Page& p = page();
  if (connected != 0) {
    p.pads.connect(static_cast<std::uint32_t>(pad));
  } else {
    p.pads.disconnect(static_cast<std::uint32_t>(pad));
    kazum::web::schedule_repeat();
  }
}

// A button of the standard mapping, as gamepad_rules.h's PadInput, went down (1) or up (0).
EMSCRIPTEN_KEEPALIVE void kazum_pad_button(int pad, int input, int pressed) {
  kazum::web::Page& p = page();
  if (input < 0 || input >= static_cast<int>(kazum::platform::PadInput::kStickLeft)) return;
  const auto in = static_cast<kazum::platform::PadInput>(input);
  if (pressed == 0) {
    p.pads.release(static_cast<std::uint32_t>(pad), in);
    kazum::web::schedule_repeat();
    return;
  }
  if (p.ended) {  // between runs any button starts the next one
    p.port.key_arrived();
    return;
  }
  kazum::web::push_keys(p.pads.press(static_cast<std::uint32_t>(pad), in, p.port.monotonic_now()));
  kazum::web::schedule_repeat();
}

// The left stick's axis 0 (across) or 1 (down), as -32768..32767.
EMSCRIPTEN_KEEPALIVE void kazum_pad_axis(int pad, int axis, int value) {
  kazum::web::Page& p = page();
  if (p.ended || (axis != 0 && axis != 1)) return;
  const auto a = axis == 0 ? kazum::platform::PadAxis::kLeftX : kazum::platform::PadAxis::kLeftY;
  kazum::web::push_keys(
      p.pads.axis(static_cast<std::uint32_t>(pad), a, value, p.port.monotonic_now()));
  kazum::web::schedule_repeat();
}

// The "Keys" button: the run in progress ends and a new one starts with the key-setup screen.
EMSCRIPTEN_KEEPALIVE void kazum_setup_keys() {
  kazum::web::Page& p = page();
  p.setup_next = true;
  if (p.console != nullptr) p.abort_run = true;
  kazum::web::js_wake_key();
}

// The kept settings' text: the page writes it into this buffer (size bytes and a zero), then
// calls kazum_load_settings, before the first run.
EMSCRIPTEN_KEEPALIVE char* kazum_settings_buffer(int size) {
  kazum::web::Page& p = page();
  p.settings_text.assign(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
  return p.settings_text.data();
}
EMSCRIPTEN_KEEPALIVE void kazum_load_settings() {
  kazum::web::Page& p = page();
  const kazum::platform::ParsedSettings parsed =
      kazum::platform::parse_settings(std::string_view(p.settings_text.data()));
  for (const auto& w : parsed.warnings) {
    std::fprintf(stderr, "kazum: settings line %d: %s; the default is used\n", w.line,
                 w.message.c_str());
  }
  p.settings = parsed.settings;
  p.scaling = p.settings.scaling;
  p.bindings = kazum::platform::FightBindings(p.settings.fight_keys);
}

}  // extern "C"

int main() {
  kazum::web::run_forever();
  return 0;
}
