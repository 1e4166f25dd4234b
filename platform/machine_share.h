#pragma once
// How much of the machine this process may use: the machine's cores, those its affinity allows
// it to run on, and how many threads of other work are running at this moment.

namespace orvane {

struct MachineShare {
  int cores = 1;        // the machine's cores (logical processors) online
  int usableCores = 1;  // those this process may run on (its affinity)
  // Threads runnable right now besides the one that looked (other programs', and this
  // process's other threads), where the system tells at no cost; 0 where it does not.
  int othersRunning = 0;
};

// Linux: sysconf, the affinity mask (sched_getaffinity) and the running count of /proc/loadavg
// (a snapshot, not the average); other POSIX systems: every online core is usable and nothing
// is known of other work. Windows: GetSystemInfo and the process's affinity mask.
MachineShare LookAtMachine();

}  // namespace orvane
