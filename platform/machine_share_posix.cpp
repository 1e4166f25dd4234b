#include "platform/machine_share.h"

#include <unistd.h>

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orvane {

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
#endif
  return share;
}

}  // namespace orvane
