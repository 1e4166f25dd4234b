#pragma once
// Private to the PNG reader: the short way for the pictures paint programs export, 8-bit RGB
// (without tRNS) and RGBA, not interlaced. The rows are inflated into the Bitmap's own pixel
// buffer, unfiltered there and turned into pixels in place: no buffer beside the Bitmap.

#include <cstdint>
#include <span>

#include "image/bitmap.h"
#include "image/png_zlib.h"

namespace orvane::png {

// Decodes `zlib`, the picture's image data, into `out`: width x height pixels of
// `bytesPerPixel` 8-bit samples (3: RGB; 4: RGBA, where alpha below 128 gives the background).
// Anything but kDone (the data corrupt, shorter or longer than the rows, its checksum wrong, a
// filter type above 4 in a row) leaves `out`'s pixels unspecified.
// REQUIRES: bytesPerPixel is 3 or 4; width and height are not 0 and width * height is within
// the reader's pixel cap; zlib.size() fits in an int.
Decoded DecodeTrueColor(std::uint32_t width, std::uint32_t height, int bytesPerPixel,
                        std::span<const std::uint8_t> zlib, Bitmap& out);

// DecodeTrueColor in two halves, which may run on different threads: InflateTrueColor leaves
// the inflated, still filtered rows in `out`'s buffer (its width and height not yet set), and
// UnfilterTrueColor, given the same width, height and bytes a pixel, makes them the pixels.
// REQUIRES: as DecodeTrueColor; UnfilterTrueColor only on what InflateTrueColor made kDone.
Decoded InflateTrueColor(std::uint32_t width, std::uint32_t height, int bytesPerPixel,
                         std::span<const std::uint8_t> zlib, Bitmap& out);
Decoded UnfilterTrueColor(std::uint32_t width, std::uint32_t height, int bytesPerPixel,
                          Bitmap& out);

}  // namespace orvane::png
