#include "platform/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ when the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane {

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Setting either value also ends glibc's own adjusting of them, so both are set.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace orvane
