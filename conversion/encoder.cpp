// The frame encoder: one bitmap into one frame record (layout in vd_format.h).
//
// Each row is scanned once: background is told from the pixels as they are (four at a time
// over plain white or black), and each stretch of drawn pixels is written as one run, its
// palette indices taken from the palette's colour-to-slot table, which gives the same index as
// searching the entries from first to last, and its header filled in when its end is known.
// A stretch whose colours all have slots already is written in one tight loop; one with a
// colour that has none is written again pixel by pixel, in order, so new colours take their
// slots exactly as the plain pixel-by-pixel walk would give them. The runs of a row are
// gathered in a buffer and appended to the frame area in one piece.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/anims.h"

#if defined(__SSE2__)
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

// Writes the palette indices of the drawn pixels from `pixels` on, up to the first background
// pixel or `end`, to `out`; returns how many there were.
inline std::uint32_t WriteStretch(const std::uint32_t* pixels, const std::uint32_t* end,
                                  Palette& palette, std::uint64_t& problemCount,
                                  std::uint8_t* out) {
  const std::uint8_t* slot = palette.slot.data();
  bool allKnown = true;
  const std::uint32_t* p = pixels;
#if defined(__SSE2__)
  // Four drawn pixels at a time: their 15-bit colours in one register, then four look-ups.
  const __m128i keptBits = _mm_set1_epi32(static_cast<int>(kKeptBits));
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = _mm_set1_epi32(0xF8), green = _mm_set1_epi32(0xF800);
  const __m128i blue = _mm_set1_epi32(0xF80000);
  std::uint8_t missing = 0;
  while (end - p >= 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i kept = _mm_and_si128(four, keptBits);
    const __m128i background =
        _mm_or_si128(_mm_cmpeq_epi32(kept, zero), _mm_cmpeq_epi32(kept, keptBits));
    if (_mm_movemask_epi8(background) != 0) break;  // the stretch ends among these four
    const __m128i colors = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(four, red), 7),
                                                     _mm_srli_epi32(_mm_and_si128(four, green), 6)),
                                        _mm_srli_epi32(_mm_and_si128(four, blue), 19));
    alignas(16) std::uint32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), colors);
    for (int i = 0; i < 4; ++i) {
      out[i] = slot[c[i]];
      missing |= static_cast<std::uint8_t>(out[i] == 0);
    }
    p += 4;
    out += 4;
  }
  allKnown = missing == 0;
#endif
  for (; p != end && IsDrawnPixel(*p); ++p, ++out) {
    const std::uint8_t index = slot[ToColor555(*p)];
    *out = index;
    allKnown &= index != 0;
  }
  const auto count = static_cast<std::uint32_t>(p - pixels);
  if (allKnown) return count;
  // Some colour has no slot yet (or can get none): again in pixel order, taking new slots.
  out -= count;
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
// its own (a 4-byte header and one index).
std::size_t RowRoom(std::uint32_t width) {
  return std::size_t{width} + 4 * (std::size_t{width} / 2 + 1);
}

// Writes the runs of row `y` to `out` (RowRoom(width) bytes); returns how many bytes they take.
std::size_t EncodeRow(const std::uint32_t* row, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height, Center center, Palette& palette,
                      std::uint64_t& problemCount, std::string_view source, std::uint8_t* out) {
  const std::int64_t yOffset = std::int64_t{y} - center.y - std::int64_t{height};
  std::uint8_t* const start = out;
  std::uint32_t x = 0;
  while (true) {
    while (x + 4 <= width && PlainBackground4(row + x)) x += 4;
    while (x < width && !IsDrawnPixel(row[x])) ++x;
    if (x == width) return static_cast<std::size_t>(out - start);
    const std::uint32_t first = x;
    const std::uint32_t length =
        WriteStretch(row + first, row + width, palette, problemCount, out + 4);
    if (length > kMaxRunLength) ThrowRunTooLong(source, y, first);
    WriteRunHeader(out, first, length, y, yOffset, center, source);
    out += 4 + length;
    x = first + length;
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

  std::vector<std::uint8_t> runs(RowRoom(width));
  const std::uint32_t* row = bitmap.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y, row += width) {
    const std::size_t bytes =
        EncodeRow(row, y, width, height, center, palette, problemCount, source, runs.data());
    frameArea.Write(runs.data(), bytes);
  }

  frameArea.WriteU32(kFrameTerminator);
  rollback.Done();
}

}  // namespace orvane
