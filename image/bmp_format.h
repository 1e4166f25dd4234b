#pragma once
// Private to the BMP reader: the layout of a BMP file as the headers describe it once they have
// been checked against the file, and the three steps that turn a file into a Bitmap
// (reading the headers, decoding plain rows, decoding RLE data).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "image/bitmap.h"

namespace orvane::bmp {

// Largest picture the reader decodes, in pixels (1 GiB of decoded pixels). Plain rows must also
// fit in the file, so only a huge file can come near this.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// Largest RLE picture, in pixels (64 MiB of decoded pixels, e.g. 4096 x 4096). RLE data can skip
// any number of pixels in two bytes, so the file's size says nothing about the picture's size;
// this cap keeps a tiny file from asking for a huge allocation.
inline constexpr std::uint64_t kMaxRlePixels = std::uint64_t{1} << 24;

// How the pixel data is stored.
enum class PixelEncoding {
  kIndexed,   // 1, 2, 4 or 8 bits per pixel, palette indices
  kRgb24,     // B, G, R bytes
  kBgrx32,    // B, G, R, unused bytes (32 bits with the default masks)
  kMasked16,  // 16-bit little-endian words, channels given by masks
  kMasked32,  // 32-bit little-endian words, channels given by masks
  kRle8,
  kRle4,
};

inline bool IsRle(PixelEncoding encoding) {
  return encoding == PixelEncoding::kRle8 || encoding == PixelEncoding::kRle4;
}

// The red, green and blue masks of a 16- or 32-bit pixel (alpha is ignored).
struct ChannelMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
};

// What the headers say, checked: every byte the decoders will read lies inside the file
// (for RLE data the decoder checks each command as it goes).
struct BmpLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool topDown = false;
  std::uint32_t bitsPerPixel = 0;
  PixelEncoding encoding = PixelEncoding::kIndexed;
  ChannelMasks masks;
  // Palette colours as 0x00BBGGRR; indices beyond the file's palette are black.
  std::array<std::uint32_t, 256> palette{};
  std::size_t pixelOffset = 0;  // where the pixel data starts in the file
  std::size_t stride = 0;       // bytes from one plain row to the next (rows are padded to 4)
};

// Refuses the file: throws BitmapError "<name>: not a valid bitmap (<reason>)".
[[noreturn]] void Refuse(std::string_view name, std::string_view reason);

// Reads and checks the file and info headers, the masks and the palette.
// Throws BitmapError (via Refuse) for anything the reader does not take. For plain rows it also
// checks that every row lies inside the file; for pictures without pixels it checks nothing
// about the pixel data.
BmpLayout ReadLayout(std::span<const std::uint8_t> file, std::string_view name);
// The same from the file's first bytes only: `head` holds the first min(fileSize,
// kBmpHeadBytes) bytes or more, and the pixel data is checked against `fileSize`.
BmpLayout ReadLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                     std::string_view name);

// Decodes plain (uncompressed) rows into `out`.
// REQUIRES: `layout` came from ReadLayout on `file`, encoding is not RLE, and
// out.width/out.height already equal the layout's (out.pixels sized to match).
void DecodeRows(std::span<const std::uint8_t> file, const BmpLayout& layout, Bitmap& out);

// Decodes RLE8 or RLE4 data into `out`; pixels the data skips keep their value, which the
// caller sets to palette colour 0. Throws BitmapError when the data leaves the picture or ends
// before its end-of-bitmap mark.
// REQUIRES: as DecodeRows, with an RLE encoding and a bottom-up picture.
void DecodeRle(std::span<const std::uint8_t> file, const BmpLayout& layout, std::string_view name,
               Bitmap& out);

}  // namespace orvane::bmp
