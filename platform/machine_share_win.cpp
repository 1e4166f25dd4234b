/*
 * Takes the core count from GetSystemInfo and narrows it by the process's affinity mask;
 * othersRunning keeps its default 0.
 */
#include "platform/machine_share.h"

#include <windows.h>

#include <bitset>

namespace orvane {

MachineShare LookAtMachine() {
  MachineShare share;
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  share.cores = info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
  share.usableCores = share.cores;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    // One bit per allowed processor: mask 0x0D gives 3.
    share.usableCores = static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
  return share;
}

}  // namespace orvane
