#pragma once
// Blocks of memory of many megabytes laid out in the system's large pages where it has them.
//
// A store that grows to a whole animation's data (megabytes, written once, front to back) is
// first touched page by page, and each 4 KiB page touched first costs a fault in the kernel.
// Measured on Linux (x86-64, 6.18): touching 12 MB of 4 KiB pages took 5.5-8.7 ms (3,186
// faults); the same in 2 MiB pages, 2.2-2.4 ms (122 faults). For an 11 MB output that is about
// a tenth of a conversion of small frames on one core. So a large block is mapped at a 2 MiB
// boundary and the system asked for large pages there (Linux: MADV_HUGEPAGE, which the default
// "madvise" setting of transparent huge pages honours), and it grows by moving its pages to a
// larger such mapping rather than by copying them.
//
// Where the system has no such mapping (other systems, a refused request) the functions return
// nullptr and the caller keeps to malloc and realloc.

#include <cstddef>

namespace orvane {

// Blocks below this many bytes are not worth mapping on their own.
inline constexpr std::size_t kLargeBlockMinBytes = std::size_t{4} << 20;

// A new block of at least `bytes` bytes (LargeBlockSize(bytes)), its contents zero, or nullptr.
void* MapLargeBlock(std::size_t bytes);

// `block` (of LargeBlockSize(oldBytes) bytes, from MapLargeBlock or GrowLargeBlock) grown to
// LargeBlockSize(newBytes) bytes, its contents kept and the rest zero; or nullptr, when `block`
// is left as it was. REQUIRES: newBytes > oldBytes.
void* GrowLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes);

// Gives back a block from MapLargeBlock or GrowLargeBlock made for `bytes` bytes.
void UnmapLargeBlock(void* block, std::size_t bytes) noexcept;

// The bytes a block asked for `bytes` bytes takes: a whole number of large pages.
std::size_t LargeBlockSize(std::size_t bytes);

}  // namespace orvane
