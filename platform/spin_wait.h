#pragma once
// Waiting a short while for another thread without going to sleep.
//
// Going to sleep on a condition and being woken costs two system calls and a switch on each
// side; where the other thread is running on another core and about to deliver, looking again
// for a few microseconds costs less. Callers fall back to a real wait when the spin gives up.

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace orvane {

// Tells the core that this thread is spinning (lets a sibling hyper-thread run, saves power).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// Calls `ready` until it returns true or `limit` has passed; returns its last answer.
template <typename Ready>
bool SpinUntil(Ready&& ready, std::chrono::nanoseconds limit) {
  constexpr int kLooksPerClockReading = 64;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int look = 0; look < kLooksPerClockReading; ++look) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
  }
}

}  // namespace orvane
