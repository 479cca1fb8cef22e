// The console's port on a real machine: the system's local time and monotonic clock. Ports
// derive from it to add their waits, beep and presenting.
#pragma once

#include "console/port.h"

namespace kazum {

class SystemPort : public ConsolePort {
 public:
  TimeOfDay local_time() override;
  // steady_clock since its epoch.
  Nanos monotonic_now() override;
  // A plain sleep of the thread until the deadline (a port with events to serve overrides it).
  void sleep_until(Nanos deadline) override;
};

}  // namespace kazum
