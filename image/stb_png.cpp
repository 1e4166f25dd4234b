// The one place stb_image is compiled: its zlib inflater only (inside its PNG decoder, which the
// reader no longer calls), reading from memory into a buffer of a fixed size. The inflater's
// own allocations (none on this path) fail rather than grow.

#include "image/stb_png.h"

#include <cstdlib>
#include <cstring>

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

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kModulus = 65521;
  // The most bytes whose sums cannot overflow 32 bits before the modulus is taken.
  constexpr std::size_t kRun = 5552;
  std::uint32_t low = 1;
  std::uint32_t high = 0;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t run = left < kRun ? left : kRun;
    left -= run;
    std::size_t i = 0;
    for (; i + 4 <= run; i += 4) {
      low += at[i];
      high += low;
      low += at[i + 1];
      high += low;
      low += at[i + 2];
      high += low;
      low += at[i + 3];
      high += low;
    }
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
