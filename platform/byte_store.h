#pragma once
// ByteStore: a growable in-memory byte store with a position, like a memory stream.
//
// Used for the index and data stores that carry a converted animation from the loader to the
// writer, and for each action's frame area. All multi-byte values are little-endian.
// Writing past the end grows the store; seeking past the end is allowed and a later write fills
// the gap with zero bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace orvane {

class ByteStore {
 public:
  ByteStore() = default;
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;
  ByteStore(ByteStore&&) = default;
  ByteStore& operator=(ByteStore&&) = default;

  std::size_t Size() const { return bytes_.size(); }
  std::size_t Position() const { return position_; }
  bool Empty() const { return bytes_.empty(); }

  // Moves the position. REQUIRES: nothing; a position past the end is allowed.
  void Seek(std::size_t position) { position_ = position; }
  void SeekToEnd() { position_ = bytes_.size(); }

  // Writes `count` bytes at the position and advances it, growing the store as needed.
  void Write(const void* data, std::size_t count) {
    if (count == 0) return;
    const std::size_t end = position_ + count;
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, data, count);
    position_ = end;
  }
  void Write(std::span<const std::uint8_t> data) { Write(data.data(), data.size()); }
  void WriteU8(std::uint8_t v) { Write(&v, 1); }
  void WriteU16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    Write(b, 2);
  }
  void WriteU32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    Write(b, 4);
  }
  void WriteI16(std::int16_t v) { WriteU16(static_cast<std::uint16_t>(v)); }
  void WriteI32(std::int32_t v) { WriteU32(static_cast<std::uint32_t>(v)); }

  // Reads up to `count` bytes at the position into `out` and advances; returns how many were read.
  std::size_t Read(void* out, std::size_t count) {
    if (position_ >= bytes_.size()) return 0;
    const std::size_t n = count < bytes_.size() - position_ ? count : bytes_.size() - position_;
    std::memcpy(out, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

  // Appends `count` zero bytes at the end, moves the position to the new end and returns a
  // pointer to the first appended byte, for writers that fill a region in place. The pointer is
  // valid until the next call that changes the size.
  std::uint8_t* Extend(std::size_t count) {
    const std::size_t old = bytes_.size();
    bytes_.resize(old + count);
    position_ = bytes_.size();
    return bytes_.data() + old;
  }
  // Cuts the store to `size` bytes (REQUIRES: size <= Size()) and moves the position to the end.
  void Truncate(std::size_t size) {
    bytes_.resize(size);
    position_ = size;
  }

  // Reserves capacity without changing size or position (a hint for fewer reallocations).
  void Reserve(std::size_t capacity) { bytes_.reserve(capacity); }
  // Empties the store and sets the position to 0; keeps the capacity for reuse.
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }

  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  const std::uint8_t* Data() const { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Little-endian loads from raw bytes. REQUIRES: p points at 2 / 4 readable bytes.
inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t LoadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadU32(p)); }
inline std::int16_t LoadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(LoadU16(p)); }

}  // namespace orvane
