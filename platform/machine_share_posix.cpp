#include "platform/machine_share.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orvane {

#if defined(__linux__)
namespace {

// The fourth field of /proc/loadavg, "running/threads", once.
int RunningNow() {
  std::FILE* const file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return 0;
  int running = 0;
  const int read = std::fscanf(file, "%*s %*s %*s %d/", &running);
  std::fclose(file);
  return read == 1 ? running : 0;
}

// The threads running besides the one that looks, the least of a few looks half a millisecond
// in all: a parent that has just started this program is still running for a moment before it
// waits, and would otherwise be counted as work that keeps a core busy.
int OthersRunning() {
  constexpr int kLooks = 5;
  int least = RunningNow();
  for (int look = 1; look < kLooks && least > 1; ++look) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    least = std::min(least, RunningNow());
  }
  return std::max(0, least - 1);
}

}  // namespace
#endif

MachineShare LookAtMachine() {
  MachineShare share;
  share.cores = std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
  share.usableCores = share.cores;
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    share.usableCores = std::max(1, CPU_COUNT(&mask));
  }
  share.othersRunning = OthersRunning();
#endif
  return share;
}

}  // namespace orvane
