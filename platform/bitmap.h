#pragma once
// Bitmaps: the decoded picture of one BMP file, and the reader and writer of the BMP format.
//
// The reader takes every form Windows itself reads: OS/2 core (12-byte) headers, the 40-byte
// info header and its 52-, 56-, 108- and 124-byte successors; 1, 4 and 8 bits per pixel with
// short or oversized palettes; 16 and 32 bits with the default masks or bit-field masks of any
// width (alpha ignored); 24 bits; RLE4 and RLE8 with deltas and early ends (skipped pixels take
// palette colour 0); bottom-up and top-down rows. JPEG/PNG inside a BMP, OS/2 Huffman, RLE24 and
// 64-bit files are refused. No header field is trusted.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

class Files;

// A decoded picture. Pixels are packed 0x00BBGGRR (red in the low byte, as Windows COLORREF),
// row-major, top row first: pixel (x, y) is pixels[y * width + x].
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;

  const std::uint32_t* Row(std::uint32_t y) const { return pixels.data() + std::size_t{y} * width; }
  std::uint32_t* Row(std::uint32_t y) { return pixels.data() + std::size_t{y} * width; }
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return Row(y)[x]; }
  // Sets the size; pixels get `fill`. Reuses the pixel buffer's capacity.
  void Resize(std::uint32_t w, std::uint32_t h, std::uint32_t fill = 0) {
    width = w;
    height = h;
    pixels.assign(std::size_t{w} * h, fill);
  }
};

// Decodes the bytes of a BMP file into `out` (its buffer is reused).
// `name` is the file's full path, used only in error messages.
// Throws BitmapError "<name>: not a valid bitmap (<reason>)" for anything it cannot decode;
// never reads outside `file` and refuses sizes the file could not hold before allocating.
void DecodeBitmap(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

// Reads `path` through `files` into `scratch` (reused between calls) and decodes it into `out`.
// Throws FileError when the file cannot be read, BitmapError when it is not a valid bitmap.
void LoadBitmapFile(Files& files, const std::filesystem::path& path, Bitmap& out,
                    std::vector<std::uint8_t>& scratch);

// The bytes of a 24-bit bottom-up BMP file (40-byte info header) holding `bitmap`.
std::vector<std::uint8_t> EncodeBmp24(const Bitmap& bitmap);

}  // namespace orvane
