#include "platform/machine_share.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orvane {
namespace {

// Tasks running or ready to run, this one included ("R" of the "R/T" field of /proc/loadavg),
// or -1 when it cannot be read.
int RunningTasks() {
  std::ifstream file("/proc/loadavg");
  double load1 = 0;
  double load5 = 0;
  double load15 = 0;
  int running = -1;
  file >> load1 >> load5 >> load15 >> running;
  return file ? running : -1;
}

}  // namespace

MachineShare LookAtMachine() {
  MachineShare share;
  share.cores = std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
  share.usableCores = share.cores;
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) share.usableCores = CPU_COUNT(&mask);
#endif
  if (share.usableCores < 2) return share;  // one core: nothing else to know
  const int first = RunningTasks();
  if (first <= 1) return share;
  std::this_thread::sleep_for(std::chrono::microseconds(250));
  const int second = RunningTasks();
  if (second < 1) return share;
  share.othersRunning = std::min(first, second) - 1;
  return share;
}

}  // namespace orvane
