// The console's port in the browser. Single-threaded: the game runs on the page's main thread
// and every wait returns control to the browser (Asyncify), so the page keeps handling events
// and drawing frames while the game sleeps or waits for a key.
#pragma once

#include <functional>

#include "console/console.h"
#include "platform/common/system_port.h"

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
  std::function<void(ScreenReads)> on_screen_reads;

  // Before each read of the page's keys (never reached in a replay or as an online guest, whose
  // reads are answered from their stream), and at the start of each wait whatever answers them:
  // the page's side applies the rule of fresh_keys.h there.
  void before_key_read(KeyRead read, KeyQueue& queue) override;
  std::function<void(KeyQueue&)> on_key_read;
  std::function<void()> on_wait;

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
};

}  // namespace kazum::web
