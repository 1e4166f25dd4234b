#pragma once
// ByteStore: a growable in-memory byte store with a position, like a memory stream.
//
// Used for the index and data stores that carry a converted animation from the loader to the
// writer, and for each action's frame area. All multi-byte values are little-endian.
// Writing past the end grows the store; seeking past the end is allowed and a later write fills
// the gap with zero bytes.
//
// A store can let go of the bytes it holds (DropFront) once they have been taken elsewhere (a
// conversion writing its finished blocks to the file as it goes): sizes and positions still
// count from the store's start, and the memory is used again for the bytes that follow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "platform/integers.h"
#include "platform/large_block.h"

namespace orvane {

class ByteStore {
 public:
  ByteStore() = default;
  ~ByteStore() { Release(); }
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;
  ByteStore(ByteStore&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)),
        mapped_(std::exchange(other.mapped_, false)),
        base_(std::exchange(other.base_, 0)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        position_(std::exchange(other.position_, 0)) {}
  ByteStore& operator=(ByteStore&& other) noexcept {
    if (this == &other) return *this;
    Release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    mapped_ = std::exchange(other.mapped_, false);
    base_ = std::exchange(other.base_, 0);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    position_ = std::exchange(other.position_, 0);
    return *this;
  }

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // Moves the position. REQUIRES: position >= HeldFrom(); a position past the end is allowed.
  void Seek(std::size_t position) { position_ = position; }
  void SeekToEnd() { position_ = size_; }

  // Writes `count` bytes at the position and advances it, growing the store as needed.
  void Write(const void* data, std::size_t count) {
    if (count == 0) return;
    const std::size_t end = position_ + count;
    if (end > size_) {
      const std::size_t held = end - base_;
      if (held > capacity_) Reallocate(held > 2 * capacity_ ? held : 2 * capacity_);
      if (position_ > size_) std::memset(bytes_ + (size_ - base_), 0, position_ - size_);
      size_ = end;
    }
    std::memcpy(bytes_ + (position_ - base_), data, count);
    position_ = end;
  }
  void Write(std::span<const std::uint8_t> data) { Write(data.data(), data.size()); }
  void WriteU16(std::uint16_t v) {
    std::uint8_t b[2];
    StoreU16(b, v);
    Write(b, 2);
  }
  void WriteU32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreU32(b, v);
    Write(b, 4);
  }

  // Cuts the store to `size` bytes and moves the position to the end.
  // REQUIRES: HeldFrom() <= size <= Size().
  void Truncate(std::size_t size) {
    if (size < size_) size_ = size;
    position_ = size_;
  }

  // Reserves capacity without changing size or position (a hint for fewer reallocations).
  void Reserve(std::size_t capacity) {
    if (capacity > capacity_) Reallocate(capacity);
  }
  // Empties the store and sets the position to 0; keeps the capacity for reuse.
  void Clear() {
    base_ = 0;
    size_ = 0;
    position_ = 0;
  }

  // Lets go of every byte held, moving the position to the end: the store then holds the bytes
  // from HeldFrom() == Size() on, and its memory takes those.
  void DropFront() {
    base_ = size_;
    position_ = size_;
  }
  // Where the bytes held begin: 0 unless DropFront let go of the ones before.
  std::size_t HeldFrom() const { return base_; }

  // The bytes held: those from HeldFrom() to Size().
  std::span<const std::uint8_t> Bytes() const { return {bytes_, size_ - base_}; }
  const std::uint8_t* Data() const { return bytes_; }

 private:
  // Small stores live in a block from malloc grown with realloc: a block can then grow without
  // being copied where the system can move its pages instead, as glibc does for large ones.
  // From kLargeBlockMinBytes on, a store lives in a large block of its own where the system
  // gives one (platform/large_block.h: fewer page faults), grown by moving its pages too.
  // Throws std::bad_alloc when memory runs out.
  void Reallocate(std::size_t capacity) {
    if (capacity >= kLargeBlockMinBytes && ReallocateLarge(capacity)) return;
    if (!mapped_) {
      void* grown = std::realloc(bytes_, capacity);
      if (grown == nullptr) throw std::bad_alloc();
      bytes_ = static_cast<std::uint8_t*>(grown);
      capacity_ = capacity;
      return;
    }
    // A large block that could not grow as one: its bytes move to one from malloc.
    auto* const moved = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (moved == nullptr) throw std::bad_alloc();
    std::memcpy(moved, bytes_, size_ - base_);
    Release();
    bytes_ = moved;
    capacity_ = capacity;
  }

  // Moves the store to a large block of `capacity` bytes or more; false when none was given.
  bool ReallocateLarge(std::size_t capacity) {
    if (mapped_) {
      void* const grown = GrowLargeBlock(bytes_, capacity_, capacity);
      if (grown == nullptr) return false;
      bytes_ = static_cast<std::uint8_t*>(grown);
      capacity_ = LargeBlockSize(capacity);
      return true;
    }
    void* const block = MapLargeBlock(capacity);
    if (block == nullptr) return false;
    if (size_ > base_) std::memcpy(block, bytes_, size_ - base_);
    std::free(bytes_);
    bytes_ = static_cast<std::uint8_t*>(block);
    mapped_ = true;
    capacity_ = LargeBlockSize(capacity);
    return true;
  }

  void Release() noexcept {
    if (mapped_) {
      UnmapLargeBlock(bytes_, capacity_);
    } else {
      std::free(bytes_);
    }
    bytes_ = nullptr;
    mapped_ = false;
  }

  std::uint8_t* bytes_ = nullptr;
  bool mapped_ = false;       // bytes_ is a large block (large_block.h), else from malloc
  std::size_t base_ = 0;      // the store's offset of bytes_[0] (see DropFront)
  std::size_t size_ = 0;      // bytes in use, counted from the store's start
  std::size_t capacity_ = 0;  // bytes allocated, from bytes_
  std::size_t position_ = 0;
};

}  // namespace orvane
