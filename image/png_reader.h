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
// chunk, IHDR, the chunk order, the picture's size against what the file can hold). 8-bit RGB
// and RGBA pictures, not interlaced, are then inflated by stb_image's inflater and unfiltered by
// our own code straight into the Bitmap. Every other form goes to stb_image whole, and so does
// any such picture our code does not take as it is (corrupt data, a bad filter type, more or
// fewer bytes than the rows): the pictures and the reasons for refusals are the same either way.

#include <cstdint>
#include <span>
#include <string_view>

#include "image/bitmap.h"

namespace orvane {

// True when `file` begins with the 8-byte PNG signature.
bool LooksLikePng(std::span<const std::uint8_t> file);

// Decodes the bytes of a PNG file into `out` (its buffer is reused).
// `name` is the file's full path, used only in error messages.
// Throws BitmapError "<name>: not a valid PNG image (<reason>)" for anything it cannot decode;
// refuses pictures larger than the BMP reader takes before allocating anything of their size.
// After a refusal, `out`'s pixels are unspecified.
void DecodePng(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

}  // namespace orvane
