// Times of what the program does, for the measuring tools (tools/measure_latency.py,
// tools/measure_online.py): with KAZUM_TRACE_PRESENT=1 in the environment, one line per event on
// stderr, "kazum-trace WHAT NANOS ...", NANOS on the monotonic clock the ports read (the system's
// CLOCK_MONOTONIC, which every process of the machine shares). Nothing otherwise.
#pragma once

#include <string_view>

#include "console/port.h"

namespace kazum::platform {

// Whether the environment asks for the trace (read once).
bool tracing();

// Writes "kazum-trace WHAT NANOS REST" when tracing; REST may be empty.
void trace(std::string_view what, Nanos at, std::string_view rest = {});

}  // namespace kazum::platform
