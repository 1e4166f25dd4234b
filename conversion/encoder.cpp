// The frame encoder: one bitmap into one frame record (layout in vd_format.h).
//
// Each row is scanned once for its stretches of drawn pixels: background is told from the
// pixels as they are, sixteen or four at a time, and each stretch becomes one run. Its palette
// indices are taken from the palette's colour-to-slot table, which gives the same index as
// searching the entries from first to last, eight pixels at a time. A stretch whose colours all
// have slots already is done then; one with a colour that has none is written again pixel by
// pixel, in order, so new colours take their slots exactly as the plain pixel-by-pixel walk
// would give them. The runs of many rows are gathered in a buffer and appended to the frame area
// in one piece.
//
// The sixteen-, four- and eight-pixel steps use SSE2 on x86-64 (every such processor has it);
// elsewhere background is skipped four pixels at a time (two 64-bit words) and the rest goes one
// pixel at a time.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "conversion/anims.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define ORVANE_ENCODER_SSE2 1
#include <emmintrin.h>
#endif

namespace orvane {

void Palette::Reset() {
  entries.fill(0);
  count = 1;
  slot.fill(0);
  lost.reset();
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
  palette.lost.set(c);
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

// Packs and stores the header of the run of `length` pixels that starts at pixel (first, y) at
// `header` (4 bytes). Throws EncodeError when an offset does not fit its field.
inline void WriteRunHeader(std::uint8_t* header, std::uint32_t first, std::uint32_t length,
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

// The background test on a pixel as it is (0x00BBGGRR): its colour reduces to 0 or 0x7FFF
// exactly when the top five bits of every channel are all clear or all set.
constexpr std::uint32_t kKeptBits = 0xF8F8F8;
inline bool IsDrawnPixel(std::uint32_t pixel) { return (pixel & kKeptBits) - 1 < kKeptBits - 1; }

#if defined(ORVANE_ENCODER_SSE2)
// All ones in the lane of each of the four pixels at `pixels` that is background.
inline __m128i Background4(const std::uint32_t* pixels) {
  const __m128i keptBits = _mm_set1_epi32(static_cast<int>(kKeptBits));
  const __m128i kept =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), keptBits);
  return _mm_or_si128(_mm_cmpeq_epi32(kept, _mm_setzero_si128()), _mm_cmpeq_epi32(kept, keptBits));
}

// Bit k is set when pixel k of the four at `pixels` is background.
inline unsigned BackgroundMask4(const std::uint32_t* pixels) {
  return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(Background4(pixels))));
}

// Bit k is set when pixel k of the sixteen at `pixels` is background: the lanes are narrowed to
// a byte each, in order, and read with one mask. Skipping sixteen at a time rather than four
// made BM_EncodeFrame (a frame three-quarters background) 14 % faster: 19.4 -> 16.7 us.
inline unsigned BackgroundMask16(const std::uint32_t* pixels) {
  const __m128i low = _mm_packs_epi32(Background4(pixels), Background4(pixels + 4));
  const __m128i high = _mm_packs_epi32(Background4(pixels + 8), Background4(pixels + 12));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}
#else
// True when four pixels are background, all near white or all near black; false tells
// nothing. Two pixels are tested in each 64-bit word.
inline bool PlainBackground4(const std::uint32_t* pixels) {
  constexpr std::uint64_t kKept2 = (std::uint64_t{kKeptBits} << 32) | kKeptBits;
  std::uint64_t two[2];
  std::memcpy(two, pixels, sizeof two);
  const std::uint64_t a = two[0] & kKept2;
  const std::uint64_t b = two[1] & kKept2;
  return ((a ^ kKept2) | (b ^ kKept2)) == 0 || (a | b) == 0;
}
#endif

// The first drawn pixel from `p` on, or `end`.
inline const std::uint32_t* SkipBackground(const std::uint32_t* p, const std::uint32_t* end) {
#if defined(ORVANE_ENCODER_SSE2)
  for (; end - p >= 16; p += 16) {
    if (const unsigned drawn = ~BackgroundMask16(p) & 0xFFFFu; drawn != 0) {
      return p + std::countr_zero(drawn);
    }
  }
  for (; end - p >= 4; p += 4) {
    if (const unsigned drawn = ~BackgroundMask4(p) & 0xFu; drawn != 0) {
      return p + std::countr_zero(drawn);
    }
  }
#else
  while (end - p >= 4 && PlainBackground4(p)) p += 4;
#endif
  while (p != end && !IsDrawnPixel(*p)) ++p;
  return p;
}

// Bytes that LookUpStretch may write beyond the indices of its stretch.
constexpr std::size_t kLookUpOverrun = 8;

// Writes slot[colour] of each drawn pixel from `pixels` on, up to the first background pixel or
// `rowEnd`, to `out`; returns how many there were. Eight pixels are taken at a time while eight
// lie within the row; the last eight may run past the stretch, and their look-ups then write up
// to kLookUpOverrun bytes beyond its indices.
inline std::uint32_t LookUpStretch(const std::uint32_t* pixels, const std::uint32_t* rowEnd,
                                   const std::uint8_t* slot, std::uint8_t* out) {
  const std::uint32_t* p = pixels;
#if defined(ORVANE_ENCODER_SSE2)
  const __m128i red = _mm_set1_epi32(0xF8), green = _mm_set1_epi32(0xF800);
  const __m128i blue = _mm_set1_epi32(0xF80000), white = _mm_set1_epi16(0x7FFF);
  const auto reduce = [&](const std::uint32_t* four) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, red), 7),
                                     _mm_srli_epi32(_mm_and_si128(v, green), 6)),
                        _mm_srli_epi32(_mm_and_si128(v, blue), 19));
  };
  for (; rowEnd - p >= 8; p += 8, out += 8) {
    // Eight 15-bit colours as 16-bit lanes (they fit the signed pack).
    const __m128i colors = _mm_packs_epi32(reduce(p), reduce(p + 4));
    const __m128i background =
        _mm_or_si128(_mm_cmpeq_epi16(colors, _mm_setzero_si128()), _mm_cmpeq_epi16(colors, white));
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(colors));
    const auto high =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(colors, colors)));
    out[0] = slot[low & 0xFFFF];
    out[1] = slot[(low >> 16) & 0xFFFF];
    out[2] = slot[(low >> 32) & 0xFFFF];
    out[3] = slot[low >> 48];
    out[4] = slot[high & 0xFFFF];
    out[5] = slot[(high >> 16) & 0xFFFF];
    out[6] = slot[(high >> 32) & 0xFFFF];
    out[7] = slot[high >> 48];
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(background)); mask != 0) {
      return static_cast<std::uint32_t>(p - pixels) + std::countr_zero(mask) / 2;
    }
  }
#endif
  for (; p != rowEnd && IsDrawnPixel(*p); ++p) *out++ = slot[ToColor555(*p)];
  return static_cast<std::uint32_t>(p - pixels);
}

// True when one of the `count` bytes at `bytes` is 0. Reads only those bytes: the last sixteen
// (or eight) are read as one piece that may overlap bytes already tested.
inline bool HasZeroByte(const std::uint8_t* bytes, std::uint32_t count) {
#if defined(ORVANE_ENCODER_SSE2)
  const auto zeroIn = [](const std::uint8_t* sixteen) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    return _mm_cmpeq_epi8(v, _mm_setzero_si128());
  };
  if (count >= 16) {
    __m128i zeros = zeroIn(bytes + count - 16);
    for (std::uint32_t i = 0; i + 16 < count; i += 16)
      zeros = _mm_or_si128(zeros, zeroIn(bytes + i));
    return _mm_movemask_epi8(zeros) != 0;
  }
#endif
  const auto zeroIn8 = [](const std::uint8_t* eight) {
    std::uint64_t v;
    std::memcpy(&v, eight, sizeof v);
    return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0;
  };
  std::uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    if (zeroIn8(bytes + i)) return true;
  }
  if (i == count) return false;
  if (count >= 8) return zeroIn8(bytes + count - 8);
  for (; i < count; ++i) {
    if (bytes[i] == 0) return true;
  }
  return false;
}

// Writes the palette indices of the drawn pixels from `pixels` on, up to the first background
// pixel or `rowEnd`, to `out` (with room for kLookUpOverrun more bytes); returns how many there
// were.
inline std::uint32_t WriteStretch(const std::uint32_t* pixels, const std::uint32_t* rowEnd,
                                  Palette& palette, std::uint64_t& problemCount,
                                  std::uint8_t* out) {
  const std::uint32_t count = LookUpStretch(pixels, rowEnd, palette.slot.data(), out);
  if (!HasZeroByte(out, count)) return count;
  // Some colour has no slot yet (or can get none): again in pixel order, taking new slots.
  for (std::uint32_t i = 0; i < count; ++i) {
    out[i] = PaletteIndex(palette, ToColor555(pixels[i]), problemCount);
  }
  return count;
}

[[noreturn]] void ThrowRunTooLong(std::string_view source, std::uint32_t y, std::uint32_t first) {
  throw EncodeError(std::string(source) + ": row " + std::to_string(y) +
                    " has more than 1024 drawn pixels in a row (from x = " + std::to_string(first) +
                    "); a run of drawn pixels may be at most 1024 long");
}

// Room for the runs of a row of `width` pixels at most: every other pixel drawn, each a run of
// its own (a 4-byte header and one index), and what the last look-up may write beyond them.
std::size_t RowRoom(std::uint32_t width) {
  return std::size_t{width} + 4 * (std::size_t{width} / 2 + 1) + kLookUpOverrun;
}

// The runs of several rows are gathered in a buffer of this size (or of one row's room, when
// that is larger) before they are appended to the frame area.
constexpr std::size_t kRunsBufferBytes = 16 * 1024;

// Writes the runs of row `y` to `out` (RowRoom(width) bytes); returns how many bytes they take.
std::size_t EncodeRow(const std::uint32_t* row, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height, Center center, Palette& palette,
                      std::uint64_t& problemCount, std::string_view source, std::uint8_t* out) {
  const std::int64_t yOffset = std::int64_t{y} - center.y - std::int64_t{height};
  const std::uint32_t* const rowEnd = row + width;
  std::uint8_t* const start = out;
  const std::uint32_t* p = row;
  while (true) {
    p = SkipBackground(p, rowEnd);
    if (p == rowEnd) return static_cast<std::size_t>(out - start);
    const auto first = static_cast<std::uint32_t>(p - row);
    const std::uint32_t length = WriteStretch(p, rowEnd, palette, problemCount, out + 4);
    if (length > kMaxRunLength) ThrowRunTooLong(source, y, first);
    WriteRunHeader(out, first, length, y, yOffset, center, source);
    out += 4 + length;
    p += length;
  }
}

}  // namespace

void CheckFrameSize(std::uint32_t width, std::uint32_t height, std::string_view source) {
  if (width > kMaxFrameSide || height > kMaxFrameSide) {
    throw EncodeError(std::string(source) + ": the frame is " + std::to_string(width) + " x " +
                      std::to_string(height) +
                      " pixels; an animation frame may be at most 65535 pixels wide and high");
  }
}

void EncodeFrame(const Bitmap& bitmap, Center center, Palette& palette, std::uint64_t& problemCount,
                 ByteStore& frameArea, std::string_view source) {
  const std::uint32_t width = bitmap.width;
  const std::uint32_t height = bitmap.height;
  CheckFrameSize(width, height, source);

  FrameRollback rollback(frameArea);
  frameArea.SeekToEnd();
  frameArea.WriteU16(static_cast<std::uint16_t>(center.x));
  frameArea.WriteU16(static_cast<std::uint16_t>(center.y));
  frameArea.WriteU16(static_cast<std::uint16_t>(width));
  frameArea.WriteU16(static_cast<std::uint16_t>(height));

  // The runs of as many rows as fit are gathered, then appended in one piece.
  const std::size_t rowRoom = RowRoom(width);
  const std::size_t room = std::max(rowRoom, kRunsBufferBytes);
  const auto runs = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  std::size_t used = 0;
  const std::uint32_t* row = bitmap.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y, row += width) {
    if (room - used < rowRoom) {
      frameArea.Write(runs.get(), used);
      used = 0;
    }
    used +=
        EncodeRow(row, y, width, height, center, palette, problemCount, source, runs.get() + used);
  }
  frameArea.Write(runs.get(), used);

  frameArea.WriteU32(kFrameTerminator);
  rollback.Done();
}

}  // namespace orvane
