#pragma once
// How the process's allocator treats freed memory.

namespace orvane {

// Has the C library's allocator keep freed memory (up to 64 MiB at a heap's top, and blocks up
// to 32 MiB out of separately mapped pages) for the next allocation instead of handing it back
// to the system at once. Reading frames frees and allocates buffers of the same sizes thousands
// of times; handed back each time, every reuse faults its pages in again. Measured on a 2-core
// VM, 720 RGBA PNG frames of 160 x 160: 15,650 page faults and 0.50 s without, 1,860 and 0.28 s
// with. Only glibc's allocator is tuned; elsewhere this does nothing.
// Call once, first thing in main, before any thread starts.
void KeepFreedMemoryForReuse();

}  // namespace orvane
