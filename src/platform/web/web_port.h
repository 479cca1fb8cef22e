// The console's port in the browser. Single-threaded: the game runs on the page's main thread
// and every wait returns control to the browser (Asyncify), so the page keeps handling events
// and drawing frames while the game sleeps or waits for a key.
#pragma once

#include <functional>

#include "console/console.h"
#include "platform/common/system_port.h"
#include "platform/input/fresh_keys.h"
#include "platform/input/key_repeat.h"

namespace kazum::web {

class WebPort : public SystemPort {
 public:
  // A sleep is a timer of the page: the browser runs its events until it fires.
  void sleep_until(Nanos deadline) override;
  void beep() override;
  // Waits, yielding to the page, until a key is in the queue.
  void key_starved(KeyQueue& queue) override;
  // Asks the page for a frame at its next display refresh.
  void display_quiet() override;
  // Tells the page what the screen reads (Module.kazum.screenReads, for its on-screen buttons)
  // and the page's side here (on_screen_reads: its keys, pads and fight keys follow it).
  void screen_reads(kazum::ScreenReads what) override;
  kazum::ScreenReads reads() const { return reads_; }
  // A plain function pointer: a std::function's type erasure weighs on the page's download.
  void (*on_screen_reads)(ScreenReads what) = nullptr;

  // The screens closing a fight take only keys pressed after they appeared (fresh_keys.h): the
  // run in progress is `*console` (none between runs), its held keys repeat in `repeater`.
  void follow_fresh_keys(Console* const* console, platform::KeyRepeater* repeater) {
    console_ = console;
    repeater_ = repeater;
  }
  // Reached only when the page's keys are the game's (a replay and an online guest answer reads
  // from their stream): the first read of such a screen drops the keys typed ahead.
  void before_key_read(KeyRead read, KeyQueue& queue) override;

  // The page's key listener pushed a key: a key wait in progress goes on.
  void key_arrived();
  // Waits, yielding to the page, until key_arrived() (any key, queued or not).
  void wait_for_key();

  // Online play's wait between looks at the data channel: until `deadline`, or sooner when the
  // channel brings bytes (network_arrived()) or a key arrives. Waits shorter than a timer's are
  // the game's paces and wait as its sleeps do (unless what is left of the last one).
  void wait_network(Nanos deadline);
  void network_arrived();

  // Ends the run in progress at its next wait (as a closed window does on the desktop), to start
  // another (a replay opened on the page); a wait between runs ends at once. Until resume().
  void abandon();
  void resume() { abandoned_ = false; }

 private:
  void check_abandoned() const;
  bool abandoned_ = false;
  Nanos network_deadline_{-1};  // the last wait_network's

  kazum::ScreenReads reads_ = kazum::ScreenReads::kNothing;

  // At a wait, whatever answers the reads: held keys do not answer such a screen either.
  void stop_held_keys_for_fresh_screen();
  Console* const* console_ = nullptr;
  platform::KeyRepeater* repeater_ = nullptr;
  platform::FreshKeys fresh_;
};

}  // namespace kazum::web
