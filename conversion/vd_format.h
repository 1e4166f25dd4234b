#pragma once
// The VD file: animation types and the layout, described once here beside the records' encode
// and decode. The writer (writer.cpp), the loader (loader.cpp, which builds the blocks) and the
// reader (vd_reader.cpp) all work from these definitions.
//
// Layout (all numbers little-endian, signed ones two's complement):
//
//   file   := u16 6 | u16 type code | IndexRecord[N] | ActionBlock...   (blocks in action order,
//             back to back; index offsets are absolute file positions)
//   IndexRecord := i32 offset | i32 length | i32 extra(0)        all three -1 for an empty action
//   ActionBlock := u16 palette[256] | u32 F | u32 frameOffset[F] | FrameRecord[F]
//             frame offsets count from the F field: offset(k) = 4 + 4F + size(frames 0..k-1)
//   FrameRecord := i16 centerX | i16 centerY | u16 width | u16 height | Run... | u32 0x7FFF7FFF
//   Run    := u32 header | u8 index[L]
//   header := xOffset << 22 | yOffset << 12 | L          (L = 1..1024)
//             xOffset = x - centerX, yOffset = row - centerY - height, each stored modulo 1024
//             (a negative offset has 1024 added) in 10 bits.
//   Colour := u16 0RRRRRGGGGGBBBBB; 0x0000 and 0x7FFF are background and never drawn.
//
// In memory, IndexStream holds the N index records with offsets counted from the start of
// DataStream, which holds the action blocks exactly as they will stand in the file.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/byte_store.h"
#include "platform/integers.h"

namespace orvane {

// ---- Animation types ------------------------------------------------------------------------

struct AnimationType {
  int position;        // selector position: 0 "High", 1 "Low", 2 "Other"
  std::uint16_t code;  // type code written to the file (equals the position)
  int actionCount;     // N: actions 0..N-1, each with one index record
  const char* name;    // the selector's item text
};

inline constexpr AnimationType kAnimationTypes[] = {
    {0, 0, 110, "High"},
    {1, 1, 65, "Low"},
    {2, 2, 175, "Other"},
};
inline constexpr int kMaxActionCount = 175;

// The type at a selector position, or nothing for -1 and any other position.
inline std::optional<AnimationType> AnimationTypeAt(int position) {
  if (position < 0 || position > 2) return std::nullopt;
  return kAnimationTypes[position];
}

// ---- Layout constants -----------------------------------------------------------------------

inline constexpr std::uint16_t kHeaderWord = 6;
inline constexpr std::size_t kFileHeaderSize = 4;  // header word + type code
inline constexpr std::size_t kIndexRecordSize = 12;
inline constexpr std::size_t kPaletteBytes = 512;  // 256 x u16
inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::uint32_t kFrameTerminator = 0x7FFF7FFF;
inline constexpr int kMaxRunLength = 1024;
inline constexpr int kMaxFrameSide = 65535;  // width and height are u16
inline constexpr int kMinRunOffset = -1024;  // run offsets must fit 10 bits
inline constexpr int kMaxRunOffset = 1023;

// Offset of the first action block in a file of `type`.
inline constexpr std::size_t FirstBlockOffset(const AnimationType& type) {
  return kFileHeaderSize + kIndexRecordSize * static_cast<std::size_t>(type.actionCount);
}

// ---- Index records and run headers ----------------------------------------------------------

struct IndexRecord {
  std::int32_t offset = -1;
  std::int32_t length = -1;
  std::int32_t extra = -1;
  bool Empty() const { return offset == -1 || length < 1; }

  // The record's 12 bytes: offset, length, extra. REQUIRES: p points at 12 bytes.
  static IndexRecord Decode(const std::uint8_t* p) {
    return {LoadI32(p), LoadI32(p + 4), LoadI32(p + 8)};
  }
  void EncodeTo(std::uint8_t* p) const {
    StoreU32(p, static_cast<std::uint32_t>(offset));
    StoreU32(p + 4, static_cast<std::uint32_t>(length));
    StoreU32(p + 8, static_cast<std::uint32_t>(extra));
  }
};

// Packs a run header. REQUIRES: kMinRunOffset <= xOffset, yOffset <= kMaxRunOffset and
// 1 <= length <= kMaxRunLength.
inline constexpr std::uint32_t PackRunHeader(int xOffset, int yOffset, int length) {
  const auto x = static_cast<std::uint32_t>(xOffset < 0 ? xOffset + 1024 : xOffset);
  const auto y = static_cast<std::uint32_t>(yOffset < 0 ? yOffset + 1024 : yOffset);
  return (y << 12) | static_cast<std::uint32_t>(length) | (x << 22);
}

struct RunHeader {
  int xField;  // 0..1023, the stored x offset (x - centerX modulo 1024)
  int yField;  // 0..1023, the stored y offset (row - centerY - height modulo 1024)
  int length;  // 0..4095 as stored; 1..1024 in a valid file
  static constexpr RunHeader Unpack(std::uint32_t h) {
    return {static_cast<int>(h >> 22), static_cast<int>((h >> 12) & 0x3FF),
            static_cast<int>(h & 0xFFF)};
  }
};

// The two in-memory stores a conversion fills: the N index records (offsets counted from the
// start of the data store) and the action blocks exactly as they will stand in the file.
using IndexStream = ByteStore;
using DataStream = ByteStore;

}  // namespace orvane
