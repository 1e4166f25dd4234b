// Inflating a whole zlib stream: its two-byte header checked here, the deflate data inflated by
// libdeflate (built from source, third_party/libdeflate), and the Adler-32 that follows it
// compared with libdeflate's, which sums 32 bytes a step with AVX2 where the processor has it:
// 46 GB/s on the benchmark machine against 17 GB/s for our own 16-byte steps, about 3 % of a
// conversion of PNG frames.

#include "image/png_zlib.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace orvane::png {

std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t running) {
  return libdeflate_adler32(running, bytes.data(), bytes.size());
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

// libdeflate inflates the last FASTLOOP_MAX_BYTES_READ (about 25) bytes of its input in a slower
// loop that copies matches a byte at a time, where those bytes may stand for many kilobytes: a
// transparent last part of a picture, or a whole cel of one colour, which takes only some 50
// bytes. So a short stream is inflated from a copy with zeros after it, which the decoder may
// read ahead into but does not use when the stream ends within its own bytes: a 73 x 107 cel of
// one colour inflated in 6.7 rather than 83 us (one core). Longer streams are inflated where they
// lie; for them the slow end is a small part.
constexpr std::size_t kPaddedInput = 64 * 1024;
constexpr std::size_t kPadding = 64;

// What libdeflate makes of `deflate`: its result, the bytes it read and the bytes it made.
struct Inflated {
  libdeflate_result result;
  std::size_t read = 0;
  std::size_t made = 0;
};

Inflated InflateDeflate(libdeflate_decompressor* inflater, std::span<const std::uint8_t> deflate,
                        std::span<std::uint8_t> out) {
  Inflated inflated{};
  std::uint8_t none = 0;  // an address for an empty `out`, which may have none
  inflated.result = libdeflate_deflate_decompress_ex(inflater, deflate.data(), deflate.size(),
                                                     out.empty() ? &none : out.data(), out.size(),
                                                     &inflated.read, &inflated.made);
  return inflated;
}

}  // namespace

Decoded Inflate(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out) {
  if (!SoundHeader(zlib)) return Decoded::kCorrupt;
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) throw std::bad_alloc();
  const std::span<const std::uint8_t> deflate = zlib.subspan(2);
  Inflated inflated{};
  bool done = false;
  if (deflate.size() <= kPaddedInput) {
    std::vector<std::uint8_t> padded(deflate.size() + kPadding, 0);
    std::copy(deflate.begin(), deflate.end(), padded.begin());
    inflated = InflateDeflate(inflater.get(), padded, out);
    // Anything but a stream that ended within its bytes is inflated again where it lies, so that
    // a stream cut short fails as it does without the zeros.
    done = inflated.result == LIBDEFLATE_SUCCESS && inflated.read <= deflate.size();
  }
  if (!done) inflated = InflateDeflate(inflater.get(), deflate, out);
  if (inflated.result == LIBDEFLATE_INSUFFICIENT_SPACE) return Decoded::kTooLong;
  if (inflated.result != LIBDEFLATE_SUCCESS) return Decoded::kCorrupt;
  if (inflated.made < out.size()) return Decoded::kTooShort;
  // The checksum follows the last block, from the next whole byte.
  const std::size_t read = inflated.read;
  if (read > deflate.size() || deflate.size() - read < 4) return Decoded::kBadChecksum;
  return Adler32(out) == LoadBigU32(deflate.data() + read) ? Decoded::kDone : Decoded::kBadChecksum;
}

}  // namespace orvane::png
