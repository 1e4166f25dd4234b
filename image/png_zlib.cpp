// Inflating a whole zlib stream: its two-byte header checked here, the deflate data inflated by
// libdeflate (built from source, third_party/libdeflate), and the Adler-32 that follows it
// compared with one of our own that sums 16 bytes a step.

#include "image/png_zlib.h"

#include <libdeflate.h>

#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::png {

namespace {

constexpr std::uint32_t kModulus = 65521;
// The most bytes whose sums cannot overflow 32 bits before the modulus is taken.
constexpr std::size_t kRun = 5552;

#if defined(__SSE2__)
// Adds `count` bytes (a multiple of 16) to the sums, 16 at a time: per block, the byte sum
// (SAD against zero) and the sum of each byte times its distance from the block's end (16..1);
// `low` before each block is carried as the running total of earlier blocks' sums.
void AddBlocks(const std::uint8_t* at, std::size_t count, std::uint32_t& low, std::uint32_t& high) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sums = zero;      // byte sums so far (two 64-bit lanes)
  __m128i earlier = zero;   // sum over blocks of the byte sums before each block
  __m128i weighted = zero;  // weighted sums (four 32-bit lanes)
  for (std::size_t i = 0; i < count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    earlier = _mm_add_epi32(earlier, sums);
    sums = _mm_add_epi32(sums, _mm_sad_epu8(block, zero));
    weighted =
        _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(block, zero), firstWeights));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(block, zero), lastWeights));
  }
  const auto lanes = [](__m128i v) {
    alignas(16) std::uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return std::uint64_t{lane[0]} + lane[1] + lane[2] + lane[3];
  };
  const std::uint64_t blockHigh =
      std::uint64_t{low} * count + 16 * lanes(earlier) + lanes(weighted) + high;
  low = static_cast<std::uint32_t>((low + lanes(sums)) % kModulus);
  high = static_cast<std::uint32_t>(blockHigh % kModulus);
}
#endif

}  // namespace

std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t running) {
  std::uint32_t low = running & 0xFFFF;
  std::uint32_t high = running >> 16;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t run = left < kRun ? left : kRun;
    left -= run;
    std::size_t i = 0;
#if defined(__SSE2__)
    const std::size_t blocks = run / 16 * 16;
    AddBlocks(at, blocks, low, high);
    i = blocks;
#endif
    for (; i < run; ++i) {
      low += at[i];
      high += low;
    }
    at += run;
    low %= kModulus;
    high %= kModulus;
  }
  return (high << 16) | low;
}

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* inflater) const {
    libdeflate_free_decompressor(inflater);
  }
};

// A zlib header: deflate with a window of at most 32 KiB, its check bits sound, no preset
// dictionary (a PNG may not have one).
bool SoundHeader(std::span<const std::uint8_t> zlib) {
  if (zlib.size() < 2) return false;
  const unsigned method = zlib[0];
  const unsigned flags = zlib[1];
  const bool deflate = (method & 0x0F) == 8 && (method >> 4) <= 7;
  const bool checked = (method * 256 + flags) % 31 == 0;
  const bool dictionary = (flags & 0x20) != 0;
  return deflate && checked && !dictionary;
}

std::uint32_t LoadBigU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

Decoded Inflate(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out) {
  if (!SoundHeader(zlib)) return Decoded::kCorrupt;
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) throw std::bad_alloc();
  const std::span<const std::uint8_t> deflate = zlib.subspan(2);
  std::size_t read = 0;
  std::size_t made = 0;
  std::uint8_t none = 0;  // an address for an empty `out`, which may have none
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(inflater.get(), deflate.data(), deflate.size(),
                                       out.empty() ? &none : out.data(), out.size(), &read, &made);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return Decoded::kTooLong;
  if (result != LIBDEFLATE_SUCCESS) return Decoded::kCorrupt;
  if (made < out.size()) return Decoded::kTooShort;
  // The checksum follows the last block, from the next whole byte.
  if (read > deflate.size() || deflate.size() - read < 4) return Decoded::kBadChecksum;
  return Adler32(out) == LoadBigU32(deflate.data() + read) ? Decoded::kDone : Decoded::kBadChecksum;
}

}  // namespace orvane::png
