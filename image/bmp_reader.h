#pragma once
// The BMP reader.
//
// It takes every form Windows itself reads: OS/2 core (12-byte) headers, the 40-byte info header
// and its 52-, 56-, 108- and 124-byte successors; 1, 4 and 8 bits per pixel with short or
// oversized palettes; 16 and 32 bits with the default masks or bit-field masks of any width
// (alpha ignored); 24 bits; RLE4 and RLE8 with deltas and early ends (skipped pixels take palette
// colour 0); bottom-up and top-down rows. JPEG/PNG inside a BMP, OS/2 Huffman, RLE24 and 64-bit
// files are refused. No header field is trusted.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "image/bitmap.h"

namespace orvane {

// True when `file` begins with the BMP signature "BM".
bool LooksLikeBmp(std::span<const std::uint8_t> file);

// The first bytes of a BMP file that hold every header, the colour masks and the palette
// (14 + 124 + 16 + 4 * 256 at most).
inline constexpr std::size_t kBmpHeadBytes = 2048;

// What a BMP file's headers declare, checked as DecodeBmp checks them.
// Bytes of RLE data read beyond what any picture of its size needs (padding some writers add).
inline constexpr std::uint64_t kRleSlackBytes = std::uint64_t{64} << 10;

struct BmpExtent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // How many of the file's first bytes DecodeBmp reads: up to the end of the last pixel row, or
  // for RLE data (whose length nothing declares) the whole file, but at most 4 bytes a pixel
  // and a row beyond the headers, plus kRleSlackBytes.
  std::uint64_t usedBytes = 0;
};

// Reads the headers from `head`, the file's first min(fileSize, kBmpHeadBytes) bytes or more,
// and checks them and the pixel data's place against `fileSize`.
// Throws BitmapError as DecodeBmp would for the same file.
BmpExtent ReadBmpExtent(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                        std::string_view name);

// Decodes the bytes of a BMP file into `out` (its buffer is reused).
// `name` is the file's full path, used only in error messages.
// Throws BitmapError "<name>: not a valid bitmap (<reason>)" for anything it cannot decode;
// never reads outside `file` and refuses sizes the file could not hold before allocating.
void DecodeBmp(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

}  // namespace orvane
