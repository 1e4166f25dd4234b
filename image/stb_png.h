#pragma once
// Private to the PNG reader: stb_image's zlib inflater, compiled in stb_png.cpp only, driven into
// a buffer of a fixed size, and the zlib stream's Adler-32 check that stb_image leaves out.

#include <cstdint>
#include <span>

namespace orvane::png {

// What inflating the image data into the picture's rows came to.
enum class Decoded {
  kDone,         // exactly the rows, checksum sound
  kCorrupt,      // not a sound zlib stream
  kTooShort,     // the stream ends before the rows are full
  kTooLong,      // the stream holds more than the rows
  kBadChecksum,  // the stream's Adler-32 is missing or does not match what it inflates to
  kBadFilter,    // a row's filter type is above 4 (found by the unfiltering, after inflating)
};

// Inflates the zlib stream `zlib` into `out`, allocating nothing and writing nothing beyond it:
// inflating stops as soon as the stream would make more bytes than out.size().
// REQUIRES: zlib.size() and out.size() fit in an int.
Decoded Inflate(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out);

// The Adler-32 checksum of `bytes`, as a zlib stream ends with it; `running`, the checksum of
// the bytes before them, carries it on over a stream taken in pieces.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t running = 1);

}  // namespace orvane::png
