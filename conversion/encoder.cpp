// The frame encoder: one bitmap into one frame record (layout in anims.h).
//
// Each row is scanned once. Drawn pixels are written straight behind a run header placeholder
// in the frame area; the header is filled in when the run closes (at a background pixel or the
// row's end). A colour's palette index comes from the palette's colour-to-slot table, which
// gives the same index as searching the entries from first to last.

#include <cstdint>
#include <string>

#include "conversion/anims.h"

namespace orvane {

void Palette::Reset() {
  entries.fill(0);
  count = 1;
  slot.fill(0);
  lost.reset();
  lostColours = 0;
}

namespace {

// The index of drawn colour `c`, taking a new slot when one is free.
inline std::uint8_t PaletteIndex(Palette& palette, Color555 c, std::uint64_t& problemCount) {
  if (const std::uint8_t index = palette.slot[c]; index != 0) return index;
  if (palette.count < 256) {
    const auto index = static_cast<std::uint8_t>(palette.count++);
    palette.entries[index] = c;
    palette.slot[c] = index;
    return index;
  }
  ++problemCount;
  if (!palette.lost.test(c)) {
    palette.lost.set(c);
    ++palette.lostColours;
  }
  return 0;
}

// Removes a partly written frame record if encoding fails, so the frame area stays as it was.
class FrameRollback {
 public:
  explicit FrameRollback(ByteStore& area) : area_(area), start_(area.Size()) {}
  ~FrameRollback() {
    if (!done_) area_.Truncate(start_);
  }
  FrameRollback(const FrameRollback&) = delete;
  FrameRollback& operator=(const FrameRollback&) = delete;
  void Done() { done_ = true; }

 private:
  ByteStore& area_;
  std::size_t start_;
  bool done_ = false;
};

[[noreturn]] void ThrowOffsetOutOfRange(std::string_view source, const char* axis,
                                        std::int64_t offset, std::uint32_t x, std::uint32_t y,
                                        Center center) {
  throw EncodeError(std::string(source) + ": the run starting at pixel (" + std::to_string(x) +
                    ", " + std::to_string(y) + ") has " + axis + " offset " +
                    std::to_string(offset) + " from the frame's centre (" +
                    std::to_string(center.x) + ", " + std::to_string(center.y) +
                    "), outside the storable range -1024..1023");
}

// Stores the header of a finished run. `header` points at its 4 placeholder bytes.
inline void CloseRun(std::uint8_t* header, std::uint32_t first, std::uint32_t length,
                     std::uint32_t y, std::int64_t yOffset, Center center,
                     std::string_view source) {
  const std::int64_t xOffset = std::int64_t{first} - center.x;
  if (xOffset < kMinRunOffset || xOffset > kMaxRunOffset) {
    ThrowOffsetOutOfRange(source, "x", xOffset, first, y, center);
  }
  if (yOffset < kMinRunOffset || yOffset > kMaxRunOffset) {
    ThrowOffsetOutOfRange(source, "y", yOffset, first, y, center);
  }
  const std::uint32_t value =
      PackRunHeader(static_cast<int>(xOffset), static_cast<int>(yOffset), static_cast<int>(length));
  header[0] = static_cast<std::uint8_t>(value);
  header[1] = static_cast<std::uint8_t>(value >> 8);
  header[2] = static_cast<std::uint8_t>(value >> 16);
  header[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

void EncodeFrame(const Bitmap& bitmap, Center center, Palette& palette,
                 std::uint64_t& problemCount, ByteStore& frameArea, std::string_view source) {
  const std::uint32_t width = bitmap.width;
  const std::uint32_t height = bitmap.height;
  if (width > kMaxFrameSide || height > kMaxFrameSide) {
    throw EncodeError(std::string(source) + ": the frame is " + std::to_string(width) + " x " +
                      std::to_string(height) +
                      " pixels; an animation frame may be at most 65535 pixels wide and high");
  }

  FrameRollback rollback(frameArea);
  frameArea.SeekToEnd();
  frameArea.WriteU16(static_cast<std::uint16_t>(center.x));
  frameArea.WriteU16(static_cast<std::uint16_t>(center.y));
  frameArea.WriteU16(static_cast<std::uint16_t>(width));
  frameArea.WriteU16(static_cast<std::uint16_t>(height));

  // Most a row can take: every other pixel drawn, each a run of its own (4 + 1 bytes per pair).
  const std::size_t rowRoom = std::size_t{width} + 4 * ((std::size_t{width} + 1) / 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t* row = bitmap.Row(y);
    const std::int64_t yOffset = std::int64_t{y} - center.y - std::int64_t{height};
    const std::size_t rowStart = frameArea.Size();
    std::uint8_t* const begin = frameArea.Extend(rowRoom);
    std::uint8_t* out = begin;
    std::uint8_t* header = nullptr;  // placeholder of the pending run, null when none
    std::uint32_t runFirst = 0;

    for (std::uint32_t x = 0; x < width; ++x) {
      const Color555 c = ToColor555(row[x]);
      if (IsBackground(c)) {
        if (header != nullptr) {
          CloseRun(header, runFirst, x - runFirst, y, yOffset, center, source);
          header = nullptr;
        }
        continue;
      }
      if (header == nullptr) {
        header = out;
        out += 4;
        runFirst = x;
      } else if (x - runFirst == kMaxRunLength) {
        throw EncodeError(std::string(source) + ": row " + std::to_string(y) +
                          " has more than 1024 drawn pixels in a row (from x = " +
                          std::to_string(runFirst) +
                          "); a run of drawn pixels may be at most 1024 long");
      }
      *out++ = PaletteIndex(palette, c, problemCount);
    }
    if (header != nullptr) CloseRun(header, runFirst, width - runFirst, y, yOffset, center, source);
    frameArea.Truncate(rowStart + static_cast<std::size_t>(out - begin));
  }

  frameArea.WriteU32(kFrameTerminator);
  rollback.Done();
}

}  // namespace orvane
