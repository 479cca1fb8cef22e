// How much memory the test process holds, for checks that a long run stays flat.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>

// Under AddressSanitizer freed blocks wait in a quarantine of many megabytes before reuse, so
// resident memory grows with any churn of allocations; there the heap's live bytes are compared
// instead, which the sanitizer's allocator counts exactly.
#if defined(__SANITIZE_ADDRESS__)
#define KAZUM_TEST_LIVE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAZUM_TEST_LIVE_HEAP 1
#endif
#endif
#ifdef KAZUM_TEST_LIVE_HEAP
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kazum::test {

inline std::int64_t resident_bytes() {
#ifdef __EMSCRIPTEN__
  // WebAssembly memory only grows: its size is the high-water mark of the heap.
  return static_cast<std::int64_t>(__builtin_wasm_memory_size(0)) * 65536;
#endif
  std::ifstream statm("/proc/self/statm");
  std::int64_t size_pages = 0, resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// What a flat-memory check compares: resident memory, or the live heap under AddressSanitizer.
inline std::int64_t memory_in_use() {
#ifdef KAZUM_TEST_LIVE_HEAP
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return resident_bytes();
#endif
}

}  // namespace kazum::test
