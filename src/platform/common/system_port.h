// The console's port on a real machine: the system's local time and monotonic clock, and sleeps
// that a quit request can cut short. Platforms derive from it to add a beep and a presenter's
// quiet-point notice.
#pragma once

#include <condition_variable>
#include <mutex>

#include "console/port.h"

namespace kazum {

class SystemPort : public ConsolePort {
 public:
  TimeOfDay local_time() override;
  // steady_clock since its epoch.
  Nanos monotonic_now() override;
  // Blocks (never spins) until the deadline, or until interrupt(); once interrupted, every
  // later call returns at once.
  void sleep_until(Nanos deadline) override;
  void interrupt() override;

 private:
  // Threading: guards interrupted_; the sleeping game thread waits on cv_, interrupt() may come
  // from any thread.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

}  // namespace kazum
