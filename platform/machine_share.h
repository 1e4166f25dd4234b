#pragma once
// How much of the machine this process may use: the machine's cores and those its affinity
// allows it to run on.

namespace orvane {

struct MachineShare {
  int cores = 1;        // the machine's cores (logical processors) online
  int usableCores = 1;  // those this process may run on (its affinity)
};

// Linux: sysconf and the affinity mask (sched_getaffinity); other POSIX systems: every online
// core is usable. Windows: GetSystemInfo and the process's affinity mask.
MachineShare LookAtMachine();

}  // namespace orvane
