#include "platform/large_block.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

std::size_t LargeBlockSize(std::size_t bytes) {
  return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE) && defined(MREMAP_FIXED)

namespace {

// Maps `bytes` (a whole number of large pages) at a large-page boundary, no access yet: a
// mapping one large page longer, its ends beyond the boundary given back. nullptr on failure.
std::uint8_t* ReserveAligned(std::size_t bytes) {
  const std::size_t span = bytes + kLargePage;
  void* const mapped =
      ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + span;
  if (end > aligned + bytes)
    ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  return reinterpret_cast<std::uint8_t*>(aligned);
}

void AskForLargePages(void* block, std::size_t bytes) {
  // Refused where transparent huge pages are off or absent: the block then has small pages.
  static_cast<void>(::madvise(block, bytes, MADV_HUGEPAGE));
}

}  // namespace

void* MapLargeBlock(std::size_t bytes) {
  const std::size_t size = LargeBlockSize(bytes);
  std::uint8_t* const block = ReserveAligned(size);
  if (block == nullptr) return nullptr;
  if (::mmap(block, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
      MAP_FAILED) {
    ::munmap(block, size);
    return nullptr;
  }
  AskForLargePages(block, size);
  return block;
}

void* GrowLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes) {
  const std::size_t oldSize = LargeBlockSize(oldBytes);
  const std::size_t newSize = LargeBlockSize(newBytes);
  std::uint8_t* const target = ReserveAligned(newSize);
  if (target == nullptr) return nullptr;
  // Moves the pages (large ones stay large: both places are aligned) and extends the mapping
  // over the reservation, which it replaces.
  void* const moved = ::mremap(block, oldSize, newSize, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    ::munmap(target, newSize);
    return nullptr;
  }
  AskForLargePages(moved, newSize);
  return moved;
}

void UnmapLargeBlock(void* block, std::size_t bytes) noexcept {
  ::munmap(block, LargeBlockSize(bytes));
}

#else  // no large pages to ask for: callers keep to malloc

void* MapLargeBlock(std::size_t) { return nullptr; }
void* GrowLargeBlock(void*, std::size_t, std::size_t) { return nullptr; }
void UnmapLargeBlock(void*, std::size_t) noexcept {}

#endif

}  // namespace orvane
