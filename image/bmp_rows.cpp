// Decoding plain (uncompressed) BMP rows. One tight loop per pixel form; the form is chosen once
// per picture, so nothing is decided per pixel.

#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <span>

#include "image/bmp_format.h"
#include "image/cpu_features.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#endif

namespace orvane::bmp {
namespace {

std::uint32_t PackRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

// Each row decoder turns the stored bytes of one row into `width` pixels at `dst`.

// Palette indices of `Bits` bits, packed from the most significant bit of each byte.
template <unsigned Bits>
struct IndexedRow {
  const std::array<std::uint32_t, 256>& palette;

  void operator()(const std::uint8_t* src, std::uint32_t width, std::uint32_t* dst) const {
    constexpr unsigned kPerByte = 8 / Bits;
    const std::uint32_t fullBytes = width / kPerByte;
    for (std::uint32_t i = 0; i < fullBytes; ++i, dst += kPerByte) Unpack(src[i], kPerByte, dst);
    if (width % kPerByte != 0) Unpack(src[fullBytes], width % kPerByte, dst);
  }

  void Unpack(unsigned byte, unsigned count, std::uint32_t* dst) const {
    constexpr unsigned kIndexMask = (1u << Bits) - 1;
    for (unsigned k = 0; k < count; ++k)
      dst[k] = palette[(byte >> (8 - Bits * (k + 1))) & kIndexMask];
  }
};

// B, G, R bytes. All pixels but the last are read as four bytes at once (the fourth belongs to
// the next pixel), which the compiler turns into one load and a byte swap, four pixels per
// round; the last pixel is read byte by byte, since its fourth byte may lie past the end of the
// file.
// Where the processor has SSSE3 (checked once per picture), four pixels at a time are moved
// into place by one byte shuffle of a 16-byte load, as long as the load stays within the row;
// the two to five pixels left then come from the row's last 16 bytes, by one or two shuffles
// (rewriting a few pixels already done).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ORVANE_BMP_SSSE3 1
// Rows of at least this many pixels take the shuffles all the way (16 bytes from their end lie
// within them).
constexpr std::uint32_t kShuffledRowWidth = 6;

// REQUIRES: width >= kShuffledRowWidth.
__attribute__((target("ssse3"))) void Rgb24Shuffled(const std::uint8_t* src, std::uint32_t width,
                                                    std::uint32_t* dst) {
  // B G R of pixel k at bytes 3k..3k+2 to 0x00BBGGRR: R to byte 0, G to 1, B to 2, 0 to 3.
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const std::uint8_t* const rowEnd = src + 3 * std::size_t{width};
  std::uint32_t* out = dst;
  for (; rowEnd - src >= 16; src += 12, out += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
  }
  // The 2 to 5 pixels left lie in the row's last 16 bytes, the last five from the second byte.
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowEnd - 16));
  if (dst + width - out == 5) {
    const __m128i fiveToTwo = _mm_setr_epi8(3, 2, 1, -1, 6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(last, fiveToTwo));
  }
  const __m128i fourToOne = _mm_setr_epi8(6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + width - 4), _mm_shuffle_epi8(last, fourToOne));
}

#endif

struct Rgb24Row {
#if defined(ORVANE_BMP_SSSE3)
  bool shuffle = cpu::HasSsse3();
#endif

  void operator()(const std::uint8_t* src, std::uint32_t width, std::uint32_t* dst) const {
    if (width == 0) return;
#if defined(ORVANE_BMP_SSSE3)
    if (shuffle && width >= kShuffledRowWidth) return Rgb24Shuffled(src, width, dst);
#endif
    const std::uint32_t last = width - 1;
    std::uint32_t x = 0;
    for (; x + 4 <= last; x += 4, src += 12) {
      dst[x] = Pixel(src);
      dst[x + 1] = Pixel(src + 3);
      dst[x + 2] = Pixel(src + 6);
      dst[x + 3] = Pixel(src + 9);
    }
    for (; x < last; ++x, src += 3) dst[x] = Pixel(src);
    dst[last] = PackRgb(src[2], src[1], src[0]);
  }

  // The pixel at `src`, reading four bytes. Loaded as 0xXXRRGGBB; its bytes reversed,
  // 0xBBGGRRXX, shifted down by a byte.
  static std::uint32_t Pixel(const std::uint8_t* src) {
    const std::uint32_t reversed = (std::uint32_t{src[0]} << 24) | (std::uint32_t{src[1]} << 16) |
                                   (std::uint32_t{src[2]} << 8) | src[3];
    return reversed >> 8;
  }
};

struct Bgrx32Row {
  void operator()(const std::uint8_t* src, std::uint32_t width, std::uint32_t* dst) const {
    for (std::uint32_t x = 0; x < width; ++x, src += 4) dst[x] = PackRgb(src[2], src[1], src[0]);
  }
};

// One channel of a masked pixel, cut or widened to 8 bits: its top 8 bits (all of it when
// narrower) go to the top of the 8-bit value and the bits below stay 0. So a 5-bit channel keeps
// its exact value in the top five bits, which is all the converter keeps.
struct Channel {
  std::uint32_t shift = 0;  // moves the kept bits down to bit 0
  std::uint32_t mask = 0;   // the kept bits, at most 8
  std::uint32_t up = 0;     // moves them to the top of 8 bits

  explicit Channel(std::uint32_t channelMask) {
    if (channelMask == 0) return;  // absent channel: always 0
    const auto low = static_cast<std::uint32_t>(std::countr_zero(channelMask));
    const auto width = static_cast<std::uint32_t>(std::popcount(channelMask));
    const std::uint32_t kept = width > 8 ? 8 : width;
    shift = low + (width - kept);
    mask = (1u << kept) - 1;
    up = 8 - kept;
  }

  std::uint32_t operator()(std::uint32_t pixel) const { return ((pixel >> shift) & mask) << up; }
};

struct MaskedFormat {
  Channel red;
  Channel green;
  Channel blue;

  explicit MaskedFormat(const ChannelMasks& masks)
      : red(masks.red), green(masks.green), blue(masks.blue) {}

  std::uint32_t operator()(std::uint32_t pixel) const {
    return PackRgb(red(pixel), green(pixel), blue(pixel));
  }
};

struct Masked16Row {
  MaskedFormat format;

  void operator()(const std::uint8_t* src, std::uint32_t width, std::uint32_t* dst) const {
    for (std::uint32_t x = 0; x < width; ++x, src += 2)
      dst[x] = format(src[0] | (std::uint32_t{src[1]} << 8));
  }
};

struct Masked32Row {
  MaskedFormat format;

  void operator()(const std::uint8_t* src, std::uint32_t width, std::uint32_t* dst) const {
    for (std::uint32_t x = 0; x < width; ++x, src += 4) {
      dst[x] = format(src[0] | (std::uint32_t{src[1]} << 8) | (std::uint32_t{src[2]} << 16) |
                      (std::uint32_t{src[3]} << 24));
    }
  }
};

// Runs `decodeRow` over every row, turning bottom-up files the right way up.
template <typename RowDecoder>
void ForEachRow(std::span<const std::uint8_t> file, const BmpLayout& layout, Bitmap& out,
                const RowDecoder& decodeRow) {
  const std::uint8_t* rows = file.data() + layout.pixelOffset;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    const std::uint32_t fileRow = layout.topDown ? y : layout.height - 1 - y;
    decodeRow(rows + std::size_t{fileRow} * layout.stride, layout.width, out.Row(y));
  }
}

void DecodeIndexedRows(std::span<const std::uint8_t> file, const BmpLayout& layout, Bitmap& out) {
  switch (layout.bitsPerPixel) {
    case 1:
      return ForEachRow(file, layout, out, IndexedRow<1>{layout.palette});
    case 2:
      return ForEachRow(file, layout, out, IndexedRow<2>{layout.palette});
    case 4:
      return ForEachRow(file, layout, out, IndexedRow<4>{layout.palette});
    default:
      return ForEachRow(file, layout, out, IndexedRow<8>{layout.palette});
  }
}

}  // namespace

void DecodeRows(std::span<const std::uint8_t> file, const BmpLayout& layout, Bitmap& out) {
  switch (layout.encoding) {
    case PixelEncoding::kIndexed:
      return DecodeIndexedRows(file, layout, out);
    case PixelEncoding::kRgb24:
      return ForEachRow(file, layout, out, Rgb24Row{});
    case PixelEncoding::kBgrx32:
      return ForEachRow(file, layout, out, Bgrx32Row{});
    case PixelEncoding::kMasked16:
      return ForEachRow(file, layout, out, Masked16Row{MaskedFormat(layout.masks)});
    case PixelEncoding::kMasked32:
      return ForEachRow(file, layout, out, Masked32Row{MaskedFormat(layout.masks)});
    case PixelEncoding::kRle8:
    case PixelEncoding::kRle4:
      break;  // not plain rows; the caller sends these to DecodeRle
  }
}

}  // namespace orvane::bmp
