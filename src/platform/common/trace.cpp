/*
 * Writes timed events to stderr when an environment variable asks for them.
 */
#include "platform/common/trace.h"

#include <cstdio>
#include <cstdlib>

namespace kazum::platform {

bool tracing() {
  // Set on the first call and kept, so later changes to the environment have no effect.
  static const bool on = [] {
    const char* v = std::getenv("KAZUM_TRACE_PRESENT");
    return v != nullptr && v[0] == '1';
  }();
  return on;
}

void trace(std::string_view what, Nanos at, std::string_view rest) {
  if (!tracing()) return;
  // The lengths are passed because a string_view need not end in a zero byte.
  std::fprintf(stderr, "kazum-trace %.*s %lld%s%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<long long>(at.count()), rest.empty() ? "" : " ",
               static_cast<int>(rest.size()), rest.data());
}

}  // namespace kazum::platform
