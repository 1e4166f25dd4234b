#pragma once
// Private to the image readers: a whole zlib stream (a PNG's image data, an Aseprite cel) inflated
// by libdeflate into a buffer of a fixed size, and the stream's Adler-32 check.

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

// Inflates the zlib stream `zlib` into `out`, writing nothing beyond it: inflating stops as soon
// as the stream would make more bytes than out.size(). Bytes after the stream's checksum are
// left alone. Throws std::bad_alloc when the inflater's tables (about 11 KiB) cannot be had.
// REQUIRES: zlib.size() and out.size() fit in an int.
Decoded Inflate(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out);

// The Adler-32 checksum of `bytes`, as a zlib stream ends with it; `running`, the checksum of
// the bytes before them, carries it on over a stream taken in pieces.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t running = 1);

}  // namespace orvane::png
