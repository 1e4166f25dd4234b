#pragma once
// The PNG reader.
//
// It takes every form of PNG: grey at 1, 2, 4, 8 and 16 bits, grey with alpha, palette images
// at 1, 2, 4 and 8 bits with or without tRNS, RGB and RGBA at 8 and 16 bits, plain or Adam7
// interlaced, with chunks in any order the format allows. 16-bit channels keep their high byte.
// A pixel whose alpha (after tRNS) is below 128 becomes 0x00000000, the background; every other
// pixel keeps its colour as it is (alpha is not blended). Gamma, colour-profile, text and other
// ancillary chunks are ignored.
//
// Our own chunk walker checks the file first (signature, chunk lengths, the CRC-32 of every
// chunk, IHDR, the chunk order, the picture's size against the caps and against what the file
// can hold). The image data is then inflated by libdeflate's inflater into a buffer of exactly
// the filtered rows' size (inflating stops, and the frame is refused, as soon as the data would
// make more), its Adler-32 checked, and the rows unfiltered and turned into pixels by our own
// code. 8-bit RGB and RGBA pictures, not interlaced, and every other form of up to 4 bytes a
// pixel, not interlaced, are inflated into the Bitmap's own buffer: the peak memory is the
// picture plus a few bytes a row. Interlaced pictures and 16-bit RGB and RGBA take their
// filtered rows (up to 8 bytes a pixel) beside the picture.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "image/bitmap.h"

namespace orvane {

// True when `file` begins with the 8-byte PNG signature.
bool LooksLikePng(std::span<const std::uint8_t> file);

// The width and height an IHDR chunk right after the signature declares, as they are, or
// nothing when the file does not begin that way (DecodePng then says why).
std::optional<std::pair<std::uint32_t, std::uint32_t>> PngDeclaredSize(
    std::span<const std::uint8_t> file);

// Decodes the bytes of a PNG file into `out` (its buffer is reused).
// `name` is the file's full path, used only in error messages.
// Throws BitmapError "<name>: not a valid PNG image (<reason>)" for anything it cannot decode;
// refuses, from the header and before allocating anything of their size, pictures larger than
// the BMP reader takes or more than 65535 pixels wide or high.
// After a refusal, `out`'s pixels are unspecified.
void DecodePng(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

// A picture of the form paint programs export (8-bit RGB or RGBA) whose rows are inflated into
// the Bitmap's buffer but not yet unfiltered and made pixels: the rest of its decoding, which
// FinishPngRows does (on another thread, say, while this one reads the next file).
struct PngRowsToFinish {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bytesPerPixel = 0;
  std::string name;
};

// As DecodePng, but a picture of that form is left with its rows still filtered, and what is
// left to do returned; nothing when `out` is decoded whole.
std::optional<PngRowsToFinish> DecodePngUnfinished(std::span<const std::uint8_t> file,
                                                   std::string_view name, Bitmap& out);

// Unfilters the rows DecodePngUnfinished left in `out` and makes them its pixels. Throws
// BitmapError, as DecodePng would, when a row's filter type is unknown.
// REQUIRES: `out` is as DecodePngUnfinished left it when it returned `rows`.
void FinishPngRows(const PngRowsToFinish& rows, Bitmap& out);

}  // namespace orvane
