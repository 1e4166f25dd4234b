#pragma once
// How much of the machine this process may use right now: the cores it may run on and how many
// other tasks are ready to run. A short, bounded look (well under a millisecond); where the
// system does not tell, the figures err towards an idle machine.

namespace orvane {

struct MachineShare {
  int cores = 1;          // the machine's cores (logical processors) online
  int usableCores = 1;    // those this process may run on (its affinity)
  int othersRunning = 0;  // tasks of other threads and processes running or ready to run
};

// Linux: the affinity mask, and the running tasks of /proc/loadavg, the fewest of two looks a
// quarter of a millisecond apart (so that a task running for an instant is not counted), less
// the one looking. Windows: the process's affinity mask; othersRunning is 0.
MachineShare LookAtMachine();

}  // namespace orvane
