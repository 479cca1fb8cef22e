#include "platform/web/web_port.h"

#include <emscripten.h>

#include <chrono>
#include <string>

#include "console/key_queue.h"

namespace kazum::web {
namespace {

// clang-format off
// The page decides how a sleep waits (Module.kazum.sleep in page.js): a timer, at least a few
// milliseconds long, after which the game does whatever fell due meanwhile.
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
// A timer that the channel's bytes or a key cut short (the key's wake is shared with key waits,
// which never overlap this one).
EM_ASYNC_JS(void, js_wait_network, (double ms), {
  await new Promise(resolve => {
    const done = () => {
      clearTimeout(timer);
      if (Module.kazum.wakeNetwork === done) Module.kazum.wakeNetwork = null;
      if (Module.kazum.wakeKey === done) Module.kazum.wakeKey = null;
      resolve();
    };
    const timer = setTimeout(done, Math.ceil(ms));
    Module.kazum.wakeNetwork = done;
    Module.kazum.wakeKey = done;
  });
});
EM_JS(void, js_wake_network, (), {
  const wake = Module.kazum.wakeNetwork;
  Module.kazum.wakeNetwork = null;
  if (wake) wake();
});
EM_JS(void, js_request_frame, (), { Module.kazum.requestFrame(); });
EM_JS(void, js_beep, (), { Module.kazum.beep(); });
EM_JS(void, js_screen_reads, (const char* name), {
  if (Module.kazum.screenReads) Module.kazum.screenReads(UTF8ToString(name));
});
// clang-format on

// The page's sleeps shorter than this are paces of the game (page.js): they wait about a
// refresh and tell the page that the screen moves.
constexpr Nanos kShortestTimer = std::chrono::milliseconds(4);

}  // namespace

void WebPort::check_abandoned() const {
  if (abandoned_) throw ProgramExit{0, true};
}

void WebPort::before_key_read(KeyRead /*read*/, KeyQueue& queue) {
  if (console_ == nullptr || *console_ == nullptr || !fresh_.at_read(**console_)) return;
  queue.clear();
  repeater_->release_all();  // the repeat timer, if set, then finds nothing due and stops
}

void WebPort::stop_held_keys_for_fresh_screen() {
  if (console_ != nullptr && *console_ != nullptr && fresh_.at_wait(**console_))
    repeater_->release_all();
}

void WebPort::sleep_until(Nanos deadline) {
  check_abandoned();
  stop_held_keys_for_fresh_screen();
  for (Nanos now = monotonic_now(); now < deadline; now = monotonic_now()) {
    js_sleep_ms(static_cast<double>((deadline - now).count()) / 1e6);
    check_abandoned();
  }
}

void WebPort::beep() { js_beep(); }

void WebPort::key_starved(KeyQueue& queue) {
  check_abandoned();
  stop_held_keys_for_fresh_screen();
  while (queue.empty()) {
    js_wait_key();
    check_abandoned();
  }
}

void WebPort::display_quiet() { js_request_frame(); }

void WebPort::screen_reads(kazum::ScreenReads what) {
  reads_ = what;
  js_screen_reads(std::string(screen_reads_name(what)).c_str());
  if (on_screen_reads) on_screen_reads(what);
}

void WebPort::key_arrived() { js_wake_key(); }

void WebPort::wait_for_key() {
  if (!abandoned_) js_wait_key();
}

void WebPort::wait_network(Nanos deadline) {
  check_abandoned();
  stop_held_keys_for_fresh_screen();
  const Nanos left = deadline - monotonic_now();
  if (left <= Nanos::zero()) return;
  // A short wait is a pace of the game's only when it was asked for as one: what is left of a
  // longer wait that bytes or a key cut short is a plain timer (a pace would oversleep it).
  const bool rest_of_last = deadline == network_deadline_;
  network_deadline_ = deadline;
  if (left < kShortestTimer && !rest_of_last) {
    sleep_until(deadline);
    return;
  }
  js_wait_network(static_cast<double>(left.count()) / 1e6);
  check_abandoned();
}

void WebPort::network_arrived() { js_wake_network(); }

void WebPort::abandon() {
  abandoned_ = true;
  js_wake_key();
}

}  // namespace kazum::web
