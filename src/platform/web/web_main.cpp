// kazum in a web browser: the game's loop on the page's main thread, the page's events fed in
// through the exported functions below, frames and sounds handed to the page's script
// (page.js). A run that ends shows the console's last screen and a line saying so; any key then
// starts a fresh run from the title.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "game/driver.h"
#include "kazum/version.h"
#include "platform/common/announcer.h"
#include "platform/common/colours.h"
#include "platform/common/layout.h"
#include "platform/common/notice.h"
#include "platform/input/computer_player.h"
#include "platform/input/fight_keys.h"
#include "platform/input/gamepad_rules.h"
#include "platform/input/key_map.h"
#include "platform/input/key_repeat.h"
#include "platform/input/key_setup.h"
#include "platform/net/net_link.h"
#include "platform/net/net_play.h"
#include "platform/net/net_roles.h"
#include "platform/replay/replay.h"
#include "platform/replay/replay_viewer.h"
#include "platform/session/session.h"
#include "platform/settings/settings.h"
#include "platform/web/browser_codes.h"
#include "platform/web/channel_transport.h"
#include "platform/web/touch_keys.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_port.h"

namespace kazum::web {
namespace {

// clang-format off
EM_JS(void, js_present, (const std::uint8_t* rgba, int width, int height), {
  Module.kazum.present(rgba, width, height);
});
EM_JS(void, js_place, (int x, int y, int width, int height, int canvas_width, int canvas_height,
                       int exact), {
  Module.kazum.place({ x, y, width, height, canvasWidth: canvas_width, canvasHeight: canvas_height,
                       exact: exact !== 0 });
});
EM_JS(void, js_show_ended, (int ended), { Module.kazum.showEnded(ended !== 0); });
EM_JS(void, js_crash, (const char* message), { Module.kazum.crash(UTF8ToString(message)); });
EM_JS(void, js_schedule_repeat, (double ms), { Module.kazum.scheduleRepeat(ms); });
EM_JS(void, js_cancel_repeat, (), { Module.kazum.cancelRepeat(); });
EM_JS(void, js_replay_status, (const char* text), { Module.kazum.replayStatus(UTF8ToString(text)); });
// The replay viewer (replays.js): its controls shown (1) or hidden (0), and its bar's line (empty:
// none) drawn by the page over the picture's lowest rows, never into the emulated screen.
EM_JS(void, js_viewer, (int on), { Module.kazum.viewer(on !== 0); });
EM_JS(void, js_viewer_bar, (const char* line, int paused), {
  Module.kazum.viewerBar(UTF8ToString(line), paused !== 0);
});
EM_JS(void, js_save_settings, (const char* text), {
  if (Module.kazum.saveSettings) Module.kazum.saveSettings(UTF8ToString(text));
});
// Online play (online.js): bytes for the data channel, closing it, and a line for the player.
EM_JS(void, js_net_send, (const char* bytes, int length), {
  Module.kazum.online.send(UTF8ToString(bytes, length));
});
EM_JS(void, js_net_close, (const char* why), { Module.kazum.online.close(UTF8ToString(why)); });
EM_JS(void, js_net_status, (const char* text), {
  Module.kazum.online.status(UTF8ToString(text));
});
EM_JS(void, js_net_ended, (), { Module.kazum.online.ended(); });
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

// A recording file read piece by piece (kazum_open_replay).
struct ReplayReading {
  std::string header;                          // the file's first line, with its newline
  std::optional<replay::Recording> recording;  // the events so far
  int lines = 0;                               // the file's lines read so far
  int size = 0;                                // the file's, in bytes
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
  // What the screen reads decides which keys the browser may have, what the pads do and where
  // the fight keys players set act; nothing is known before the game's first notice.
  ScreenReads reads = ScreenReads::kNothing;
  // The page's live region: the last frame shown as text cells, and its line.
  platform::ScreenCells cells;
  platform::Announcer announcer;
  std::string said;

  // ---- controls (controls.js's side of the page): pads, fight keys, settings ----
  platform::Gamepads pads{repeater};
  platform::Settings settings;  // as the page's local storage keeps them
  platform::FightBindings bindings;
  SetupPresses presses;
  std::vector<char> settings_text;
  bool setup_next = false;  // the "Keys" button: the next run starts with the key-setup screen
  // "Against the computer": the next run starts at once, with the level in settings.computer.
  bool restart_next = false;
  platform::ComputerPort* computer = nullptr;  // the computer's port while a run against it lasts

  // Every run is recorded, so that "Save replay" can hand it out; a replay opened on the page
  // waits here until the run in progress has ended.
  replay::StringSink recording;
  std::optional<replay::Recording> pending_replay;
  std::string replay_error;
  std::vector<char> replay_file;           // a piece of a file to open, written by the page
  replay::ReplayViewer* viewer = nullptr;  // the replay being viewed: the page's keys go to it
  std::uint64_t shown_digest = 0;          // the screen digest of the last frame shown
  std::optional<ReplayReading> reading;    // the file being opened, as read so far

  // ---- online play (online.js's side): the data channel, and who this page is ----
  enum class Online : std::uint8_t { kNone, kHost, kGuest };
  Online online_next = Online::kNone;  // a channel opened: the next run plays over it
  // The guest's own keys shown at once (net::PredictingGuest), unless the page was opened with
  // ?predict=0 (for the measures that compare it with the plain replica).
  bool predict_next = true;
  session::Run* predicting = nullptr;  // the predicting guest's run while it lasts: its keys
  std::shared_ptr<Channel> channel;    // the channel of the online run, pending or in progress
  std::vector<char> net_buffer;        // what the page writes arriving bytes into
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
  p.shown_digest = p.console->screen_digest();
  const platform::Colours colours =
      platform::palette_colours(p.frame.palette, platform::PixelFormat::kRgbaBytes);
  p.rgba.resize(p.frame.pixels.size() * 4);
  platform::colour_row(p.frame.pixels, colours, reinterpret_cast<std::uint32_t*>(p.rgba.data()));
  js_present(p.rgba.data(), p.frame.width, p.frame.height);
}

// Where the screen goes on a window of out_w by out_h device pixels, as the desktop's presenter
// places it: the rectangle, and the whole-number enlargement the canvas holds (nearest sampled)
// that the page fits into it smoothly, or the rectangle itself where no smooth pass is needed
// (integer scaling, or an exact multiple).
void place(int out_w, int out_h) {
  Page& p = page();
  // Canvases this large still fit the browsers' limits and memory.
  constexpr platform::Size kLimit{8192, 8192};
  const platform::Placement at =
      platform::place_screen(p.scaling, {p.frame.width, p.frame.height}, {out_w, out_h}, kLimit);
  js_place(at.rect.x, at.rect.y, at.rect.w, at.rect.h, at.scaled.w, at.scaled.h, at.exact ? 1 : 0);
}

void push_keys(const std::vector<Key>& keys) {
  Page& p = page();
  if (p.console == nullptr || keys.empty()) return;
  if (p.viewer != nullptr) {  // the viewer's keys, none of them the game's
    for (const Key key : keys) p.viewer->keys().push(key);
    p.port.key_arrived();
    return;
  }
  // While a guest plays, the host's port decides what each of the page's keys does as the game
  // reads it (player 1's only); once it has gone, the page's keys play both players again.
  for (const Key key : keys) {
    // A predicting guest's keys go to the host and its prediction as they come, never to the
    // queue (which its run clears).
    if (p.predicting != nullptr) {
      p.predicting->guest_key(key);
      continue;
    }
    // Against the computer the page's keys of either player move player 1.
    if (p.computer != nullptr) {
      if (const std::optional<Key> mine = net::host_key(p.computer->screen(), key)) {
        p.console->keys().push(*mine);
      }
      continue;
    }
    p.console->keys().push(key);
  }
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

// `console` is the page's now: its first frame is shown whatever it holds.
void show(Console& console) {
  Page& p = page();
  p.console = &console;
  p.ended = false;
  p.shown_generation = ~std::uint64_t{0};
  js_show_ended(0);
}

// Plays `run` on the page to its end; the console's last screen stays.
session::End play(session::Run& run) {
  Page& p = page();
  Console console(run.port());
  run.attach(console);
  p.computer = run.computer();
  show(console);
  const session::End end = run.play(console, run_game);
  present(true);
  p.computer = nullptr;
  p.console = nullptr;
  return end;
}

// A replay opened on the page, in the viewer (replay_viewer.h) from its start: the page's keys and
// the viewer's controls move in it. "Save replay" keeps the run played before it. Leaving it starts
// a fresh run from the title.
void view_replay(const replay::Recording& recording) {
  Page& p = page();
  replay::ReplayViewer::Window window{
      p.port, [](Nanos deadline, const KeyQueue&) { page().port.wait_network(deadline); },
      [](const std::string& line) { js_viewer_bar(line.c_str(), page().viewer->paused() ? 1 : 0); },
      // The shortest of the page's timers that is no pace of the game's (page.js).
      [](const KeyQueue&) {
        page().port.wait_network(page().port.monotonic_now() + std::chrono::milliseconds(4));
      }};
  // The recording's key reads, gathered in tasks of the page's own after the one that read the
  // file's last piece: half a million take some 40 ms.
  constexpr std::size_t kEventsAtOnce = 50'000;
  const std::vector<replay::Event>& events = recording.events;
  std::vector<replay::ReplayTimeline::KeyReadAt> reads;
  reads.reserve(events.size());
  for (std::size_t at = 0; at == 0 || at < events.size(); at += kEventsAtOnce) {
    try {
      p.port.wait_network(p.port.monotonic_now() + std::chrono::milliseconds(4));
    } catch (const ProgramExit&) {
      return;  // another replay opened meanwhile, or a new run asked for
    }
    replay::ReplayTimeline::gather(events, at, std::min(events.size(), at + kEventsAtOnce), reads);
  }
  replay::ReplayViewer viewer(recording, std::move(window), std::move(reads));
  p.viewer = &viewer;
  show(viewer.console());
  js_viewer(1);
  js_replay_status("Playing a replay.");
  const session::End end = session::view(viewer, "this replay");
  present(true);
  js_viewer(0);
  p.viewer = nullptr;
  p.console = nullptr;
  if (end.how == session::End::How::kLeft) p.restart_next = true;
  js_replay_status(session::words(end, session::Voice::kSentence).c_str());
}

// One run of the game, recorded into p.recording: played from the page's keys, or replayed from
// `replaying` (the page's keys then do not reach the game).
void run_once(const std::optional<replay::Recording>& replaying) {
  Page& p = page();
  if (p.setup_next) {
    // The "Keys" button's screen comes before the run, on a console of its own: its keys are
    // not the game's, and no recording holds them.
    p.setup_next = false;
    Console setup(p.port);
    show(setup);
    const auto keys = platform::run_key_setup(setup, p.presses, p.settings.fight_keys);
    p.bindings = platform::FightBindings(keys);
    p.settings.fight_keys = keys;
    js_save_settings(platform::format_settings(p.settings).c_str());
    p.console = nullptr;
  }
  if (replaying) {
    view_replay(*replaying);
    return;
  }
  p.recording = replay::StringSink();
  session::Plan plan;
  plan.record = &p.recording;
  // The computer as player 2 types from within the page's waits.
  plan.computer = p.settings.computer;
  plan.seed = static_cast<std::uint64_t>(p.port.monotonic_now().count());
  plan.computer_wait = [](Nanos deadline, const KeyQueue&) { page().port.wait_network(deadline); };
  session::Run run(p.port, std::move(plan));
  play(run);
}

// ---------------------------------------------------------------- online play

void say(const std::string& text) {
  std::fprintf(stderr, "kazum: %s\n", text.c_str());
  js_net_status(text.c_str());
}

// A link that has gone quiet: the panel says so after a few seconds without the other side's
// bytes, and again when they come back.
void say_quiet(bool quiet, bool open) {
  if (quiet || open) say(session::quiet_words(quiet, session::Voice::kSentence));
}

// Waits a moment on the page (the channel's bytes arrive meanwhile).
void pause_a_moment() {
  Page& p = page();
  p.port.sleep_until(p.port.monotonic_now() + std::chrono::milliseconds(20));
}

// The host's run: the guest says hello on the channel, then the game plays from the title with
// the guest as player 2, its events going to the guest as they happen.
void run_hosting(const std::shared_ptr<Channel>& channel) {
  Page& p = page();
  OneConnectionListener listener(std::make_unique<ChannelTransport>(channel));
  net::GuestSeat seat(listener, kVersion);
  // The hello comes within the link's own limit, or the seat refuses the connection.
  const Nanos give_up = p.port.monotonic_now() + net::Link::kHelloWithin + std::chrono::seconds(1);
  for (;;) {
    seat.pump(p.port.monotonic_now());
    for (const std::string& note : seat.take_notes())
      std::fprintf(stderr, "kazum: %s\n", note.c_str());
    if (seat.guest() != nullptr) break;
    if (!channel->open || p.port.monotonic_now() >= give_up) {
      net::Link* link = seat.link();
      say("The guest's page did not answer as this game does" +
          (link != nullptr && !link->why().empty() ? ": " + link->why() : std::string()) + ".");
      return;
    }
    pause_a_moment();
  }
  say("Connected: you are player 1, the guest is player 2.");
  session::Plan plan;
  plan.kind = session::Kind::kHost;
  plan.seat = &seat;
  plan.on_quiet = say_quiet;
  plan.wait_network = [&](Nanos deadline, const KeyQueue*) { p.port.wait_network(deadline); };
  bool told_gone = false;
  plan.on_note = [&](const std::string& note) {
    std::fprintf(stderr, "kazum: %s\n", note.c_str());
    if (seat.guest_gone() && !told_gone) {
      told_gone = true;
      net::Link* link = seat.link();
      const std::string why = link != nullptr ? link->why() : std::string("gone");
      if (channel->ended_as(why, Channel::End::kPageClosed)) {
        say("The guest closed its page. Your keyboard plays both players now.");
      } else if (channel->ended_as(why, Channel::End::kLost)) {
        say("The connection with the guest is lost (" + why +
            "). Your keyboard plays both players now.");
      } else {
        say("The guest has left (" + why + "). Your keyboard plays both players now.");
      }
    }
  };
  session::Run run(p.port, std::move(plan));
  const session::End end = play(run);
  if (!told_gone) say(session::words(end, session::Voice::kSentence));
}

// The guest's run: a replica of the host's, the page's keys going to the host.
void run_guest(const std::shared_ptr<Channel>& channel) {
  Page& p = page();
  const auto now = [&] { return p.port.monotonic_now(); };
  net::Link link(std::make_unique<ChannelTransport>(channel), net::Side::kGuest, kVersion, now());
  // The link's own limits bound this: a hello within seconds.
  while (!link.open() && !link.closed()) {
    link.pump(now());
    if (!link.open() && !link.closed()) pause_a_moment();
  }
  if (!link.open()) {
    say("The host's page did not answer as this game does: " + link.why() + ".");
    return;
  }
  say("Connected: you are player 2, the host is player 1.");
  session::Plan plan;
  plan.kind = session::Kind::kGuest;
  plan.host = &link;
  plan.on_quiet = say_quiet;
  plan.wait_network = [&](Nanos deadline, const KeyQueue*) { p.port.wait_network(deadline); };
  const bool predicting = p.predict_next;
  if (predicting) plan.predict = session::predicting_guest;
  session::Run run(p.port, std::move(plan));
  // Held only while the run lasts, however it ends.
  struct Predicting {
    explicit Predicting(session::Run* run) { page().predicting = run; }
    ~Predicting() { page().predicting = nullptr; }
    Predicting(const Predicting&) = delete;
    Predicting& operator=(const Predicting&) = delete;
  } keys_to(predicting ? &run : nullptr);
  session::End end = play(run);
  if (end.how == session::End::How::kHostLost &&
      channel->ended_as(end.detail, Channel::End::kPageClosed))
    end.how = session::End::How::kHostClosedPage;
  say(session::words(end, session::Voice::kSentence));
  link.close("the guest's game ended");
}

// A run over the channel that opened: the page's recording holds nothing of it.
void run_online(Page::Online role) {
  Page& p = page();
  std::shared_ptr<Channel> channel = p.channel;
  p.recording = replay::StringSink();
  if (!channel) return;
  try {
    if (role == Page::Online::kHost) {
      run_hosting(channel);
    } else {
      run_guest(channel);
    }
  } catch (const ProgramExit&) {
    // Left before the game began (a replay opened, the "Keys" button, another connection).
  }
  if (channel->open) {
    channel->open = false;
    js_net_close("the game ended");
  }
  if (p.channel == channel) p.channel.reset();
  js_net_ended();
}

void run_forever() {
  Page& p = page();
  p.port.on_screen_reads = [](ScreenReads what) {
    page().reads = what;
    page().pads.screen_reads(what);
  };
  p.port.follow_fresh_keys(&p.console, &p.repeater);
  for (;;) {
    std::optional<replay::Recording> replaying = std::move(p.pending_replay);
    p.pending_replay.reset();
    const Page::Online online = std::exchange(p.online_next, Page::Online::kNone);
    p.restart_next = false;
    p.port.resume();
    try {
      if (online != Page::Online::kNone) {
        run_online(online);
      } else {
        run_once(replaying);
      }
    } catch (const std::exception& e) {
      present(true);
      p.console = nullptr;
      js_crash((std::string("the game stopped on an internal error: ") + e.what()).c_str());
      return;
    }
    // A replay opened, or the "Keys" button pressed, during the run: it starts at once.
    if (p.pending_replay || p.setup_next || std::exchange(p.restart_next, false) ||
        p.online_next != Page::Online::kNone)
      continue;
    p.ended = true;
    js_show_ended(1);
    p.port.wait_for_key();
  }
}

}  // namespace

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

// A keydown on the canvas, its code and key in the buffers. Returns a KeyAnswer (web_keys.h):
// what the page does with the event.
EMSCRIPTEN_KEEPALIVE int kazum_key_down(int shift, int ctrl, int left_alt, int right_alt, int meta,
                                        int num_lock, int repeat) {
  kazum::web::Page& p = page();
  kazum::web::BrowserKey k{p.code, p.key};
  k.shift = shift != 0;
  k.ctrl = ctrl != 0;
  k.left_alt = left_alt != 0;
  k.right_alt = right_alt != 0;
  k.meta = meta != 0;
  k.num_lock = num_lock != 0;
  k.repeat = repeat != 0;
  const kazum::web::WebKeyResult r = kazum::web::key_down(p.keys, k, p.port.reads());
  const kazum::web::KeyAnswer answer = kazum::web::key_answer(r, k.repeat);
  // The browser's own repeats give nothing: held keys repeat through the repeater.
  if (k.repeat) return static_cast<int>(answer);
  if (r.toggle_scaling) p.scaling = kazum::platform::other_scaling(p.scaling);
  if (p.ended) {
    // Between runs any key the game would take starts the next one.
    if (r.taken) p.port.key_arrived();
    return static_cast<int>(answer);
  }
  using kazum::ScreenReads;
  if (p.reads == ScreenReads::kKeySetup && r.usage != 0 && !r.toggle_fullscreen &&
      !r.toggle_scaling) {
    // The key-setup screen takes the physical key; the key pushed with it ends its wait.
    p.presses.kept = kazum::platform::PhysicalPress{r.usage, kazum::web::layout_char_of_key(p.key)};
    kazum::web::push_keys({kazum::Key::character(0)});
    return static_cast<int>(kazum::web::KeyAnswer::kTaken);
  }
  std::vector<kazum::Key> keys = r.keys;
  if (p.reads == ScreenReads::kFight && p.viewer == nullptr) {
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
  return static_cast<int>(answer);
}

// A keyup on the canvas, its code in the code buffer.
EMSCRIPTEN_KEEPALIVE void kazum_key_up() {
  kazum::web::Page& p = page();
  if (const auto usage = kazum::web::usage_of_code(p.code)) p.repeater.release(*usage);
  kazum::web::schedule_repeat();
}

// The canvas lost the keyboard: its key-ups go elsewhere, so nothing held repeats any more.
EMSCRIPTEN_KEEPALIVE void kazum_keys_lost() {
  page().repeater.release_all();
  kazum::web::schedule_repeat();
}

// The page's on-screen buttons (touch_keys.h), named in the code buffer by their accessible
// names: one went down (1 when the page has such a button) or up. A held button repeats through
// the repeater as a held key does, apart from the keyboard's keys.
constexpr std::uint32_t kButtonRepeatId = 0x10000;  // above every key's usage

EMSCRIPTEN_KEEPALIVE int kazum_button_down() {
  kazum::web::Page& p = page();
  const std::optional<int> b = kazum::web::touch_button(p.code);
  if (!b) return 0;
  if (p.ended) {
    p.port.key_arrived();  // between runs: the next one starts
    return 1;
  }
  const kazum::Key key = kazum::web::touch_buttons()[static_cast<std::size_t>(*b)].key;
  kazum::web::push_keys({key});
  p.repeater.press(kButtonRepeatId + static_cast<std::uint32_t>(*b), key, p.port.monotonic_now());
  kazum::web::schedule_repeat();
  return 1;
}

EMSCRIPTEN_KEEPALIVE void kazum_button_up() {
  kazum::web::Page& p = page();
  if (const std::optional<int> b = kazum::web::touch_button(p.code)) {
    p.repeater.release(kButtonRepeatId + static_cast<std::uint32_t>(*b));
  }
  kazum::web::schedule_repeat();
}

// The page's repeat timer: the held keys now due.
EMSCRIPTEN_KEEPALIVE void kazum_repeat() {
  kazum::web::Page& p = page();
  kazum::web::push_keys(p.repeater.take_due(p.port.monotonic_now()));
  kazum::web::schedule_repeat();
}

// The replay viewer's on-screen controls: 0 pause or play, 1 back 5 s, 2 ahead 5 s, 3 slower,
// 4 faster, 5 leave; each does what its key does.
EMSCRIPTEN_KEEPALIVE void kazum_viewer_command(int command) {
  using kazum::Key;
  namespace scan = kazum::scan;
  static constexpr Key kKeys[] = {Key::character(' '),         Key::extended(scan::kLeft),
                                  Key::extended(scan::kRight), Key::extended(scan::kDown),
                                  Key::extended(scan::kUp),    Key::character(27)};
  if (command >= 0 && command < static_cast<int>(std::size(kKeys)))
    kazum::web::push_keys({kKeys[command]});
}

// Where the viewer stands in its recording (micros; -1 with no viewer), and the digest of the
// screen last shown as hex: what a straight replay's screen there is, for the page's tests.
EMSCRIPTEN_KEEPALIVE double kazum_viewer_at() {
  kazum::replay::ReplayViewer* v = page().viewer;
  return v != nullptr ? static_cast<double>(v->position_micros()) : -1.0;
}
EMSCRIPTEN_KEEPALIVE const char* kazum_shown_digest() {
  static char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(page().shown_digest));
  return hex;
}

// Presents the display if it changed since the last frame: the page calls it once per display
// refresh after a quiet point asked for a frame.
EMSCRIPTEN_KEEPALIVE void kazum_frame() { kazum::web::present(false); }

// The page's live region, once the screen settles: how many ms until a line may be said, then
// the line for the last frame shown (announcer.h), or null when it has no new words.
static kazum::platform::Announcer::Millis said_now() {
  return std::chrono::duration_cast<kazum::platform::Announcer::Millis>(
      page().port.monotonic_now());
}
EMSCRIPTEN_KEEPALIVE int kazum_announce_wait() {
  return static_cast<int>(page().announcer.wait(said_now()).count());
}
EMSCRIPTEN_KEEPALIVE const char* kazum_announce() {
  kazum::web::Page& p = page();
  if (p.console == nullptr) return nullptr;
  kazum::platform::read_cells(p.frame, p.cells);
  p.cells.screen = p.console->screens_begun();
  p.cells.reads = p.reads;
  p.said = p.announcer.say(p.cells, said_now());
  return p.said.empty() ? nullptr : p.said.c_str();
}

// The scaling to start with (the page's ?scale=integer): 0 sharp, 1 integer.
EMSCRIPTEN_KEEPALIVE void kazum_set_scaling(int integer) {
  page().scaling =
      integer != 0 ? kazum::platform::Scaling::kInteger : kazum::platform::Scaling::kSharp;
}

// The canvas's place in a window of out_w by out_h device pixels, for the last frame's screen:
// the page is told through Module.kazum.place.
EMSCRIPTEN_KEEPALIVE void kazum_fit(int out_w, int out_h) { kazum::web::place(out_w, out_h); }

// The run so far as a recording's text (docs/replays.md), for "Save replay": its bytes and length.
EMSCRIPTEN_KEEPALIVE const char* kazum_replay_text() { return page().recording.text().data(); }
EMSCRIPTEN_KEEPALIVE int kazum_replay_size() {
  return static_cast<int>(page().recording.text().size());
}

// "Open replay": the page reads the file in pieces of whole lines (the last piece's last line
// maybe cut), yielding to the browser between them, and writes each into the buffer this returns
// (of `size` bytes), then calls kazum_open_replay with the file's size. Nothing when the file is
// too large to be a recording. The largest file a recording may be on the page: a quarter of the
// desktop's limit, since its events stay in the game's memory, which a browser never gives back (16
// MB of lines, evenings of play, take some 100 MB of it).
constexpr int kMaxReplayBytes = 16 << 20;
EMSCRIPTEN_KEEPALIVE int kazum_replay_max_bytes() { return kMaxReplayBytes; }

EMSCRIPTEN_KEEPALIVE char* kazum_replay_buffer(int size) {
  if (size < 0 || size > kMaxReplayBytes) return nullptr;
  page().replay_file.assign(static_cast<std::size_t>(size), '\0');
  return page().replay_file.data();
}

// Reads the piece in the buffer, the file's first (`first`) or a later one, its last or not
// (`last`). Each later piece reads as a recording of its own under the file's first line, its
// events joined to those before (the rules across pieces are checked here). 1 while the file
// reads well, and at its last piece when it can be played (the run in progress then ends and the
// replay starts); 0 when it cannot (kazum_replay_error says why, naming the line).
EMSCRIPTEN_KEEPALIVE int kazum_open_replay(int first, int last, int file_size) {
  kazum::web::Page& p = page();
  using kazum::replay::Event;
  auto& r = p.reading;
  std::string_view text(p.replay_file.data(), p.replay_file.size());
  std::string joined;
  if (first != 0) {
    r = kazum::web::ReplayReading{};
    r->header = std::string(text.substr(0, text.find('\n') + 1));
    r->size = file_size;
  } else if (r) {
    joined = r->header;
    joined.append(text);
    text = joined;
  }
  kazum::replay::ParseResult parsed = r ? kazum::replay::parse(text) : kazum::replay::ParseResult{};
  const int offset = first != 0 ? 0 : r ? r->lines - 1 : 0;  // the piece's header is not the file's
  std::vector<Event>* before = r && r->recording ? &r->recording->events : nullptr;
  if (parsed.recording && before != nullptr && !before->empty() &&
      !parsed.recording->events.empty()) {
    const Event& next = parsed.recording->events.front();
    const bool over =
        before->back().kind == Event::Kind::kEnd || before->back().kind == Event::Kind::kQuit;
    if (over || next.micros < before->back().micros) {
      parsed.error = {next.line, over ? "an event after the run's end"
                                      : "its time is earlier than the line before"};
      parsed.recording.reset();
    }
  }
  std::vector<char>().swap(p.replay_file);  // its memory too, not only its text
  if (!parsed.recording) {
    const int line = parsed.error.line > 0 ? parsed.error.line + offset : 0;
    p.replay_error = line > 0 ? "line " + std::to_string(line) + ": " + parsed.error.what
                     : r      ? parsed.error.what
                              : "the file was not read from its start";
    r.reset();
    return 0;
  }
  r->lines += static_cast<int>(std::count(text.begin(), text.end(), '\n')) - (first != 0 ? 0 : 1);
  for (Event& e : parsed.recording->events) e.line += offset;
  if (!r->recording) {
    r->recording = std::move(parsed.recording);
    // Room for as many events as the file can hold (a line is at least 24 bytes), so that the
    // events of a large file are never moved again while it is read.
    constexpr int kShortestLine = 24;
    r->recording->events.reserve(static_cast<std::size_t>(r->size / kShortestLine));
  } else {
    before->insert(before->end(), parsed.recording->events.begin(), parsed.recording->events.end());
  }
  if (last == 0) return 1;
  p.pending_replay = std::move(r->recording);
  r.reset();
  p.port.abandon();
  return 1;
}
EMSCRIPTEN_KEEPALIVE const char* kazum_replay_error() { return page().replay_error.c_str(); }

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
  p.port.abandon();
}

// "Against the computer" with a level 1..3 (0: two players again): kept in the settings, and
// a new run starts at once.
EMSCRIPTEN_KEEPALIVE void kazum_against_computer(int level) {
  kazum::web::Page& p = page();
  p.settings.computer = std::clamp(level, 0, kazum::platform::kComputerLevels);
  kazum::web::js_save_settings(kazum::platform::format_settings(p.settings).c_str());
  p.restart_next = true;
  p.port.abandon();
}
EMSCRIPTEN_KEEPALIVE int kazum_computer_level() { return page().settings.computer; }

// The label of the key the players set for fight action `action` (FightAction's order), for the
// page's Help; empty while the action has the game's own key.
EMSCRIPTEN_KEEPALIVE const char* kazum_fight_key_label(int action) {
  static std::string label;
  label.clear();
  if (action < 0 || action >= static_cast<int>(kazum::platform::kFightActions)) return "";
  const std::uint16_t usage = page().settings.fight_keys[static_cast<std::size_t>(action)];
  if (usage != 0) label = kazum::platform::key_label(usage, 0);
  return label.c_str();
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

// ---- online play: the page's data channel (online.js) ----

// The data channel opened, this page hosting (1) or the guest (0; 2: a guest that does not
// predict its keys, for the measures): the run in progress ends and one over the channel starts
// from the title. A channel already in use is closed first.
EMSCRIPTEN_KEEPALIVE void kazum_net_open(int host) {
  kazum::web::Page& p = page();
  if (p.channel && p.channel->open) {
    p.channel->ended("another connection took its place");
  }
  auto channel = std::make_shared<kazum::web::Channel>();
  channel->send = [](std::string_view bytes) {
    kazum::web::js_net_send(bytes.data(), static_cast<int>(bytes.size()));
  };
  channel->close = [](const std::string& why) { kazum::web::js_net_close(why.c_str()); };
  p.channel = channel;
  p.online_next = host == 1 ? kazum::web::Page::Online::kHost : kazum::web::Page::Online::kGuest;
  p.predict_next = host == 0;
  p.port.abandon();
}

// A buffer of `size` bytes and a zero for what the channel brought (or why it closed), written
// by the page before kazum_net_received or kazum_net_closed.
EMSCRIPTEN_KEEPALIVE char* kazum_net_buffer(int size) {
  constexpr int kMaxBytes = 1 << 20;
  if (size < 0 || size > kMaxBytes) return nullptr;
  page().net_buffer.assign(static_cast<std::size_t>(size) + 1, '\0');
  return page().net_buffer.data();
}
EMSCRIPTEN_KEEPALIVE void kazum_net_received(int size) {
  kazum::web::Page& p = page();
  if (!p.channel || size < 0 || static_cast<std::size_t>(size) >= p.net_buffer.size()) return;
  p.channel->arrived(std::string_view(p.net_buffer.data(), static_cast<std::size_t>(size)));
  p.port.network_arrived();
}
// The channel ended: `how` is a Channel::End (0 closed by the other page, 1 the other page
// closed itself, 2 lost: silent or failed).
EMSCRIPTEN_KEEPALIVE void kazum_net_closed(int how) {
  kazum::web::Page& p = page();
  if (!p.channel) return;
  using End = kazum::web::Channel::End;
  const End end = how == 1 ? End::kPageClosed : how == 2 ? End::kLost : End::kClosed;
  p.channel->ended(p.net_buffer.empty() ? std::string() : std::string(p.net_buffer.data()), end);
  p.port.network_arrived();
}

}  // extern "C"

int main() {
  kazum::web::run_forever();
  return 0;
}
