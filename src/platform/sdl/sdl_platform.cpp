#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "platform/common/announcer.h"
#include "platform/common/layout.h"
#include "platform/common/notice.h"
#include "platform/common/system_port.h"
#include "platform/common/trace.h"
#include "platform/input/key_setup.h"
#include "platform/net/net_play.h"
#include "platform/sdl/beeper.h"
#include "platform/sdl/dpi_awareness.h"
#include "platform/sdl/gamepads.h"
#include "platform/sdl/keyboard.h"
#include "platform/sdl/presenter.h"
#include "platform/sdl/signals.h"
#include "platform/sdl/socket_wait.h"
#include "platform/sdl/window_icon.h"
#include "platform/sdl/x11_window_watch.h"

namespace kazum::sdl {
namespace {

using namespace std::chrono_literals;

// How long a wait sleeps in SDL's event wait when nothing is due: the idle game costs a wake-up a
// few times a second, nothing more, and a signal is noticed within it.
constexpr Nanos kIdleWait = 250ms;
// SDL's event wait counts whole milliseconds; what is left below one is slept out plainly.
constexpr Nanos kEventWaitGrain = 1ms;
constexpr int kFallbackRefreshHz = 60;
// A window being resized by dragging changes size many times a second: its size is written once
// it has stood this long (or when the run ends).
constexpr Nanos kWindowSizeSettles = 500ms;
constexpr platform::Size kMinimumWindow{320, 240};

#ifdef _WIN32
// Windows has one video driver and its desktop is always there.
std::string choose_display() { return {}; }
std::string display_failure() {
  return std::string("cannot open the desktop's video: ") + SDL_GetError();
}
#else
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

std::string env_shown(const char* name) {
  const char* v = env(name);
  return v != nullptr ? std::string("\"") + v + "\"" : std::string("unset");
}

// The desktop's display only, the ones the environment names: SDL would otherwise fall back to
// drawing nowhere. SDL_VIDEODRIVER in the environment still wins. A reason when there is none.
std::string choose_display() {
  if (env("DISPLAY") == nullptr && env("WAYLAND_DISPLAY") == nullptr &&
      env("SDL_VIDEODRIVER") == nullptr) {
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it from a graphical "
           "desktop session";
  }
  std::string drivers;
  if (env("DISPLAY") != nullptr) drivers = "x11";
  if (env("WAYLAND_DISPLAY") != nullptr) drivers += drivers.empty() ? "wayland" : ",wayland";
  if (!drivers.empty())
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
  return {};
}

std::string display_failure() {
  return "cannot open a display (DISPLAY " + env_shown("DISPLAY") + ", WAYLAND_DISPLAY " +
         env_shown("WAYLAND_DISPLAY") + "): " + SDL_GetError();
}
#endif

struct SdlSession {
  bool started = false;
  ~SdlSession() {
    // With the window destroyed by another X client, SDL's own teardown would close its display
    // connections under Xlib's default error handler, which ends the process on the errors
    // still in flight for that window; the process is ending anyway, so leave it to the exit.
    if (started && !x11_window_lost()) SDL_Quit();
  }
};

struct WindowDeleter {
  void operator()(SDL_Window* w) const {
    SDL_DestroyWindow(w);
    settle_x11_errors();
  }
};

long long count(Nanos t) { return static_cast<long long>(t.count()); }

}  // namespace

// The port the console is built on, and everything the window needs. Its waits are the only
// place where the program meets the desktop: each one takes SDL's events (keys into the queue,
// the window's changes, a quit), presents the finished frame at most once per refresh and sleeps
// in SDL's event wait until the next thing is due.
// Declaration order is teardown order reversed: the renderer goes before its window, and SDL
// itself last.
struct SdlPlatform::Impl final : SystemPort {
  SdlSession session;
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  Presenter presenter;
  Beeper beeper;
  SignalEvents signals;
  Keyboard keyboard{*this};
  Gamepads pads{keyboard.repeater()};

  Uint32 signal_event = 0;
  const bool trace = platform::tracing();  // key and present times on stderr

  Console* console = nullptr;
  Nanos refresh{1'000'000'000 / kFallbackRefreshHz};
  Frame frame;             // the frame shown last
  bool frame_due = false;  // the console has a finished frame not shown yet
  Nanos frame_made_at{0};  // when the game finished it
  bool need_redraw = false;
  std::optional<Nanos> last_present;
  Size windowed_size{};
  std::optional<int> quit_code;       // once asked, every wait ends the run with it
  std::intptr_t watched_socket = -1;  // online play's, while wait_network waits
  platform::Notice notice;            // drawn over the picture, never into the console
  std::string notice_shown;           // what the presenter draws now
  bool socket_ready = false;          // it has bytes

  // ---- --announce: each settled screen in words, a line on stdout ----
  bool announcing = false;
  bool waiting_key = false;   // the game waits for a key (key_starved)
  bool announce_due = false;  // a frame shown since the screen was last read
  Nanos frame_shown_at{0};
  platform::Announcer announcer;
  platform::ScreenCells cells;

  // ---- settings that stay ----
  bool keeps_settings = false;           // keep_settings() was called (not so for a guest)
  std::filesystem::path settings_path;   // empty: no folder to keep them in
  platform::Settings saved;              // what the file holds
  std::optional<Nanos> size_changed_at;  // a window size not written yet
  bool told_save_failure = false;
  bool setup_keys_first = false;  // the key-setup screen before the run

  void attach(Console* c) {
    console = c;
    keyboard.attach(c);
  }

  void set_fight_keys(const std::array<std::uint16_t, platform::kFightActions>& bound) {
    keyboard.set_fight_keys(bound);
    if (saved.fight_keys == bound) return;
    saved.fight_keys = bound;
    save_settings();
  }

  void save_settings() {
    size_changed_at.reset();
    if (!keeps_settings) return;
    // With no folder to keep them in, this says so too (once, as any other failure).
    const std::string failure = platform::save_settings(settings_path, saved);
    if (!failure.empty() && !told_save_failure) {
      told_save_failure = true;
      std::fprintf(stderr, "kazum: the settings are not kept: %s\n", failure.c_str());
    }
  }

  void window_resized() {
    if ((SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN) != 0) return;
    Size now{};
    SDL_GetWindowSize(window.get(), &now.w, &now.h);
    if (now == windowed_size) return;
    windowed_size = now;
    saved.window = now;
    size_changed_at = monotonic_now();
  }

  // ---- ConsolePort ----

  void sleep_until(Nanos deadline) override {
    serve([&] { return monotonic_now() >= deadline; }, deadline);
  }

  void key_starved(KeyQueue& queue) override {
    struct Waiting {
      bool& w;
      ~Waiting() { w = false; }
    } waiting{waiting_key = true};
    serve([&] { return !queue.empty(); }, std::nullopt);
  }

  void wait_network(Nanos deadline, std::intptr_t socket, const KeyQueue* queue,
                    std::optional<Nanos> look_within) {
    if (socket >= 0 && waits_with_sockets()) {
      watched_socket = socket;
    } else if (socket != net::Link::kResting) {
      deadline = std::min(deadline, monotonic_now() + look_within.value_or(net::kSlice));
    }
    socket_ready = false;
    struct Unwatch {
      std::intptr_t& s;
      ~Unwatch() { s = -1; }
    } unwatch{watched_socket};
    serve(
        [&] {
          return socket_ready || (queue != nullptr && !queue->empty()) ||
                 monotonic_now() >= deadline;
        },
        deadline);
  }

  void display_quiet() override {
    frame_due = true;
    frame_made_at = monotonic_now();
  }

  void beep() override { beeper.play(SDL_GetTicks64()); }

  void screen_reads(ScreenReads what) override {
    keyboard.screen_reads(what);
    pads.screen_reads(what);
  }

  // Reached only when this machine's keys are the game's (a replay and an online guest answer
  // reads from their stream): the first read of a screen that takes fresh keys drops what was
  // typed before it appeared, the events the desktop has already sent included.
  void before_key_read(KeyRead /*read*/, KeyQueue& queue) override {
    if (!keyboard.fresh_read()) return;
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e) != 0) handle(e);
    keyboard.drop_typed_ahead(queue);
  }

  // ---- the waits ----

  // Serves the desktop until `done()`, sleeping between events; `deadline` is when done() will
  // turn true by itself, if it will.
  template <class Done>
  void serve(Done done, std::optional<Nanos> deadline) {
    keyboard.at_wait();
    for (;;) {
      SDL_Event e;
      pads.update(monotonic_now());
      while (SDL_PollEvent(&e) != 0) handle(e);
      if (const int sig = signals.take(); sig != 0) ask_quit(128 + sig);
      if (x11_window_lost()) ask_quit(0);  // destroyed by another client: as if closed
      if (quit_code) throw ProgramExit{*quit_code, true};
      keyboard.push_due_repeats(monotonic_now());
      if (size_changed_at && monotonic_now() >= *size_changed_at + kWindowSizeSettles)
        save_settings();
      present_if_due(monotonic_now());
      announce_if_settled(monotonic_now());
      beeper.idle(SDL_GetTicks64());
      if (done()) return;

      const Nanos wait = next_wait(monotonic_now(), deadline);
      if (wait <= Nanos(0)) continue;
      if (wait < kEventWaitGrain) {
        SystemPort::sleep_until(monotonic_now() + wait);
        continue;
      }
      if (watched_socket >= 0) {
        if (const std::optional<bool> bytes = wait_with_socket(watched_socket, wait)) {
          socket_ready = socket_ready || *bytes;
          continue;  // the next round takes the X server's events in
        }
      }
      const auto ms =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
      if (SDL_WaitEventTimeout(&e, ms) != 0) handle(e);
    }
  }

  // How long a wait may sleep at `now` before something is due, at most kIdleWait.
  Nanos next_wait(Nanos now, std::optional<Nanos> deadline) {
    Nanos wait = kIdleWait;
    if (deadline) wait = std::min(wait, *deadline - now);
    if ((frame_due || need_redraw) && window_visible()) wait = std::min(wait, present_at() - now);
    if (const auto repeat = keyboard.next_repeat()) wait = std::min(wait, *repeat - now);
    if (size_changed_at) wait = std::min(wait, *size_changed_at + kWindowSizeSettles - now);
    if (pads.any()) wait = std::min(wait, refresh);  // a pad read once per refresh
    if (const auto at = notice.changes_at(now)) wait = std::min(wait, *at - now);
    if (const auto at = announce_at(now)) wait = std::min(wait, *at - now);
    if (const std::int64_t beep_ms = beeper.ms_until_idle(SDL_GetTicks64()); beep_ms >= 0)
      wait = std::min<Nanos>(wait, std::chrono::milliseconds(beep_ms));
    return wait;
  }

  // The earliest time the next frame may be shown: one refresh after the last.
  Nanos present_at() const { return last_present ? *last_present + refresh : Nanos(0); }

  void present_if_due(Nanos now) {
    if (const std::string& shown = notice.text(now); shown != notice_shown) {
      notice_shown = shown;
      presenter.set_notice(shown);
      need_redraw = true;
    }
    if (!(frame_due || need_redraw) || !window_visible() || now < present_at()) return;
    if (frame_due) {
      console->copy_frame(frame);
      presenter.show(frame);
      if (trace) {
        // The digest matches a frame with the same screen in another process (online play).
        char rest[96];
        std::snprintf(rest, sizeof rest, "made %lld gen %llu digest %016llx", count(frame_made_at),
                      static_cast<unsigned long long>(frame.generation),
                      static_cast<unsigned long long>(console->screen_digest()));
        platform::trace("present", monotonic_now(), rest);
      }
    } else {
      presenter.redraw();
    }
    if (frame_due) {
      frame_shown_at = now;
      announce_due = announcing;
    }
    frame_due = false;
    need_redraw = false;
    last_present = now;
  }

  static platform::Announcer::Millis millis(Nanos t) {
    return std::chrono::duration_cast<platform::Announcer::Millis>(t);
  }

  // When the frame shown last will have settled and may be read (as the page reads it: kSettle
  // after it while the game waits for a key, kStill in any case; frames that keep coming, the
  // melt, never settle), if it has not been read yet.
  std::optional<Nanos> announce_at(Nanos now) const {
    if (!announce_due) return std::nullopt;
    const Nanos settled =
        frame_shown_at + (waiting_key ? platform::Announcer::kSettle : platform::Announcer::kStill);
    return std::max(settled, now + Nanos(announcer.wait(millis(now))));
  }

  void announce_if_settled(Nanos now) {
    const std::optional<Nanos> at = announce_at(now);
    if (!at || now < *at || console == nullptr) return;
    announce_due = false;
    platform::read_cells(frame, cells);
    cells.screen = console->screens_begun();
    cells.reads = console->screen_reads();
    const std::string line = announcer.say(cells, millis(now));
    if (line.empty()) return;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // a terminal's reader reads each line as it comes
  }

  bool window_visible() const {
    const Uint32 flags = SDL_GetWindowFlags(window.get());
    return (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
  }

  void ask_quit(int code) {
    if (!quit_code) quit_code = code;
  }

  // ---- events ----

  void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full) {
      SDL_GetWindowSize(window.get(), &windowed_size.w, &windowed_size.h);
      SDL_SetWindowFullscreen(window.get(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (SDL_SetWindowFullscreen(window.get(), 0) == 0 && windowed_size.w > 0) {
      SDL_SetWindowSize(window.get(), windowed_size.w, windowed_size.h);
    }
    need_redraw = true;
    saved.fullscreen = !full;
    save_settings();
  }

  void toggle_scaling() {
    presenter.set_scaling(platform::other_scaling(presenter.scaling()));
    need_redraw = true;
    saved.scaling = presenter.scaling();
    save_settings();
  }
  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: ask_quit(0); return;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: ask_quit(0); break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED: need_redraw = true; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            need_redraw = true;
            window_resized();
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST: keyboard.focus_lost(); break;
          default: break;
        }
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
        switch (keyboard.handle(e)) {
          case Keyboard::Heard::kTyped: pads.keyboard_typed(); break;
          case Keyboard::Heard::kToggleFullscreen: toggle_fullscreen(); break;
          case Keyboard::Heard::kToggleScaling: toggle_scaling(); break;
          case Keyboard::Heard::kNothing: break;
        }
        return;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        presenter.lost_textures();
        need_redraw = true;
        return;
      default: break;
    }
    if (e.type == signal_event) ask_quit(128 + e.user.code);
    pads.handle(e, monotonic_now(), [&](Key k) { keyboard.push(k); });
  }
};

SdlPlatform::SdlPlatform() : impl_(std::make_unique<Impl>()) {}
SdlPlatform::~SdlPlatform() = default;

ConsolePort& SdlPlatform::port() { return *impl_; }

void SdlPlatform::attach(Console& console) { impl_->attach(&console); }

void SdlPlatform::keep_settings(std::filesystem::path file, const platform::Settings& saved) {
  impl_->keeps_settings = true;
  impl_->settings_path = std::move(file);
  impl_->saved = saved;
  impl_->keyboard.set_fight_keys(saved.fight_keys);
}

void SdlPlatform::setup_keys_first() { impl_->setup_keys_first = true; }

void SdlPlatform::set_key_filter(std::function<std::optional<Key>(const Key&)> filter) {
  impl_->keyboard.set_filter(std::move(filter));
}

void SdlPlatform::wait_network(Nanos deadline, std::intptr_t socket, const KeyQueue* keys,
                               std::optional<Nanos> look_within) {
  impl_->wait_network(deadline, socket, keys, look_within);
}

void SdlPlatform::wait_key_or(Nanos deadline, const KeyQueue& keys) {
  impl_->serve([&] { return !keys.empty() || impl_->monotonic_now() >= deadline; }, deadline);
}

void SdlPlatform::set_status(const std::string& text) {
  if (!impl_->window) return;
  const std::string title = text.empty() ? "KAZUM 2.0!" : "KAZUM 2.0! - " + text;
  SDL_SetWindowTitle(impl_->window.get(), title.c_str());
}

void SdlPlatform::tell(const std::string& text) {
  impl_->notice.tell(text, impl_->monotonic_now());
}

void SdlPlatform::set_standing_notice(const std::string& text) { impl_->notice.stand(text); }

void SdlPlatform::hold_notice() {
  Impl& m = *impl_;
  if (!m.window || m.console == nullptr) return;
  try {
    m.serve([&] { return !m.notice.changes_at(m.monotonic_now()); },
            m.notice.changes_at(m.monotonic_now()));
  } catch (const ProgramExit&) {
    // The window closed first: it has been seen.
  }
}

std::string SdlPlatform::open(const platform::StartOptions& options) {
  Impl& m = *impl_;
  if (const std::string failure = choose_display(); !failure.empty()) return failure;
  // Our own handlers tell a signal from the close button; SDL's would make both SDL_QUIT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  declare_dpi_awareness();
  SDL_SetMainReady();
  Gamepads::prepare();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return display_failure();
  m.session.started = true;
  const std::filesystem::path mappings =
      m.settings_path.empty() ? std::filesystem::path()
                              : m.settings_path.parent_path() / "gamecontrollerdb.txt";
  if (const std::string failure = m.pads.open(mappings); !failure.empty())
    std::fprintf(stderr, "kazum: %s\n", failure.c_str());  // the keyboard plays on

  m.signal_event = SDL_RegisterEvents(1);
  if (m.signal_event == static_cast<Uint32>(-1))
    return std::string("cannot register events: ") + SDL_GetError();
  m.signals.install(m.signal_event);

  SDL_Rect usable{0, 0, 640, 480};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  Size size = platform::initial_window_size({usable.w, usable.h});
  if (m.saved.window.w > 0 && m.saved.window.h > 0) {  // the size the player left it at
    size.w = std::clamp(m.saved.window.w, kMinimumWindow.w, std::max(kMinimumWindow.w, usable.w));
    size.h = std::clamp(m.saved.window.h, kMinimumWindow.h, std::max(kMinimumWindow.h, usable.h));
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  m.windowed_size = size;  // what leaving full screen returns to
  m.window.reset(SDL_CreateWindow("KAZUM 2.0!", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.w, size.h, flags));
  if (!m.window) return std::string("cannot open the window: ") + SDL_GetError();
  m.presenter.set_scaling(options.scaling);
  m.announcing = options.announce;
  if (!m.presenter.open(m.window.get()))
    return std::string("cannot draw in the window: ") + SDL_GetError();
  set_window_icon(m.window.get());  // after the renderer, as the size hints below
  // After the renderer, which may have made the X window anew without the size hints.
  SDL_SetWindowMinimumSize(m.window.get(), kMinimumWindow.w, kMinimumWindow.h);
  watch_x11_window(m.window.get());  // after the renderer, which may have made the X window anew
  m.keyboard.repeater().set_timing(x11_repeat_timing().value_or(platform::kDefaultRepeat));

  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(m.window.get())), &mode) ==
          0 &&
      mode.refresh_rate > 0) {
    m.refresh = Nanos(1'000'000'000 / mode.refresh_rate);
  }
  m.beeper.open();  // no device: silence
  SDL_StartTextInput();
  if (m.trace) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(SDL_GetRenderer(m.window.get()), &info);
    platform::trace(
        "renderer", m.monotonic_now(),
        std::string(info.name) + " vsync 0 refresh " + std::to_string(count(m.refresh)));
  }
  return {};
}

int SdlPlatform::run(Console& console, const std::function<void(Console&)>& game) {
  try {
    if (impl_->setup_keys_first) {
      // The key-setup screen comes before the run, on a console of its own: its keys are not the
      // game's, and no recording of the run holds them.
      Console setup(*impl_);
      impl_->attach(&setup);
      impl_->set_fight_keys(
          platform::run_key_setup(setup, impl_->keyboard, impl_->saved.fight_keys));
    }
    impl_->attach(&console);
    game(console);
  } catch (const ProgramExit& e) {
    if (impl_->size_changed_at) impl_->save_settings();
    return e.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kazum: stopped by an internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "kazum: stopped by an internal error\n");
  }
  return 1;
}

}  // namespace kazum::sdl
