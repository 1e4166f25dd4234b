#pragma once
// The BMP reader.
//
// It takes every form Windows itself reads: OS/2 core (12-byte) headers, the 40-byte info header
// and its 52-, 56-, 108- and 124-byte successors; 1, 4 and 8 bits per pixel with short or
// oversized palettes; 16 and 32 bits with the default masks or bit-field masks of any width
// (alpha ignored); 24 bits; RLE4 and RLE8 with deltas and early ends (skipped pixels take palette
// colour 0); bottom-up and top-down rows. JPEG/PNG inside a BMP, OS/2 Huffman, RLE24 and 64-bit
// files are refused. No header field is trusted.

#include <cstdint>
#include <span>
#include <string_view>

#include "image/bitmap.h"

namespace orvane {

// True when `file` begins with the BMP signature "BM".
bool LooksLikeBmp(std::span<const std::uint8_t> file);

// Decodes the bytes of a BMP file into `out` (its buffer is reused).
// `name` is the file's full path, used only in error messages.
// Throws BitmapError "<name>: not a valid bitmap (<reason>)" for anything it cannot decode;
// never reads outside `file` and refuses sizes the file could not hold before allocating.
void DecodeBmp(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

}  // namespace orvane
