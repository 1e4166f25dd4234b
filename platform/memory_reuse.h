#pragma once
// How the process's allocator treats freed memory.

namespace orvane {

// Has the C library's allocator keep freed memory (up to 8 MiB at a heap's top; blocks up to
// 4 MiB come from the heap rather than from pages mapped for each) for the next allocation
// instead of handing it back to the system at once. Reading frames frees and allocates buffers
// of the same sizes thousands of times; handed back each time, every reuse faults its pages in
// again. Measured on a 2-core VM, 720 RGBA PNG frames of 160 x 160: 15,650 page faults and
// 0.50 s without, 2,620 and 0.28-0.33 s with. Larger values (32 and 64 MiB) saved a few hundred
// faults more but kept the data store in the heap, where growing it copies: 81 MB peak instead
// of 57 MB for a 45 MB output. Only glibc's allocator is tuned; elsewhere this does nothing.
// Call once, first thing in main, before any thread starts.
void KeepFreedMemoryForReuse();

}  // namespace orvane
