// The one place stb_image is compiled: its zlib inflater only (inside its PNG decoder, which the
// reader no longer calls), reading from memory into a buffer of a fixed size. The inflater's
// own allocations (none on this path) fail rather than grow.

#include "image/stb_png.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) nullptr
#define STBI_REALLOC(block, size) nullptr
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// A system include (see image/CMakeLists.txt): its warnings are not ours.
#include <stb_image.h>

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

Decoded Inflate(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out) {
  stbi__zbuf stream{};
  auto* const begin = const_cast<stbi_uc*>(zlib.data());
  stream.zbuffer = begin;
  stream.zbuffer_end = begin + zlib.size();
  char* const target = reinterpret_cast<char*>(out.data());
  stbi__g_failure_reason = nullptr;
  if (!stbi__do_zlib(&stream, target, static_cast<int>(out.size()), 0, 1)) {
    // The inflater's reason (kept per thread) tells a stream that needs more room than `out`.
    const char* reason = stbi_failure_reason();
    const bool needsRoom = reason != nullptr && std::strcmp(reason, "output buffer limit") == 0;
    return needsRoom ? Decoded::kTooLong : Decoded::kCorrupt;
  }
  if (stream.zout != stream.zout_end) return Decoded::kTooShort;
  // The bit reader may hold whole bytes it read ahead; the checksum follows the last bit used,
  // at the next byte boundary. Bytes it "read" past the end of the input were zeros it made up.
  const std::size_t readAhead = static_cast<std::size_t>(stream.num_bits) / 8;
  const auto read = static_cast<std::size_t>(stream.zbuffer - begin);
  if (readAhead > read) return Decoded::kBadChecksum;
  const std::size_t end = read - readAhead;
  if (zlib.size() - end < 4) return Decoded::kBadChecksum;
  const std::uint8_t* stored = zlib.data() + end;
  const std::uint32_t expected = (std::uint32_t{stored[0]} << 24) |
                                 (std::uint32_t{stored[1]} << 16) |
                                 (std::uint32_t{stored[2]} << 8) | std::uint32_t{stored[3]};
  return Adler32(out) == expected ? Decoded::kDone : Decoded::kBadChecksum;
}

}  // namespace orvane::png
