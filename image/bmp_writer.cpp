// The BMP writer: a plain 24-bit bottom-up file with the 40-byte info header.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "platform/errors.h"
#include "platform/integers.h"

namespace orvane {
namespace {

// Builds a complete BMP file in memory from a Bitmap. EncodeBmp24 works out the row stride,
// refuses sizes the header fields cannot hold, then fills one zeroed buffer: headers first, pixel
// rows after. Bmp24FileSize shares the stride and header size, so its prediction matches the
// encoded length.
constexpr std::uint32_t kHeadersSize = 14 + 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  StoreU16(&bytes[at], static_cast<std::uint16_t>(value));
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  StoreU32(&bytes[at], value);
}

// Needs a zeroed buffer of at least kHeadersSize bytes, since fields left at 0 are not written.
// The positive height is what marks the rows as bottom-up.
void PutHeaders(std::vector<std::uint8_t>& bytes, const Bitmap& bitmap, std::uint32_t pixelBytes) {
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutU32(bytes, 2, kHeadersSize + pixelBytes);
  PutU32(bytes, 10, kHeadersSize);
  PutU32(bytes, 14, 40);
  PutU32(bytes, 18, bitmap.width);
  PutU32(bytes, 22, bitmap.height);
  PutU16(bytes, 26, 1);   // planes
  PutU16(bytes, 28, 24);  // bits per pixel
  PutU32(bytes, 30, 0);   // no compression
  PutU32(bytes, 34, pixelBytes);
  PutU32(bytes, 38, kPixelsPerMetre);
  PutU32(bytes, 42, kPixelsPerMetre);
  // Colours used and important stay 0: no palette.
}

// Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes, so (15 + 3) / 4 * 4 = 16.
std::uint64_t RowStride(std::uint64_t width) { return (width * 3 + 3) / 4 * 4; }

}  // namespace

std::uint64_t Bmp24FileSize(std::uint64_t width, std::uint64_t height) {
  return kHeadersSize + RowStride(width) * height;
}

std::vector<std::uint8_t> EncodeBmp24(const Bitmap& bitmap) {
  const std::uint64_t stride = RowStride(bitmap.width);
  const std::uint64_t pixelBytes = stride * bitmap.height;
  constexpr auto kMaxField = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // Width and height are signed 32-bit header fields. Bounding both also ensures that the 64-bit
  // product in pixelBytes has not wrapped when it is tested.
  if (bitmap.width > kMaxField || bitmap.height > kMaxField ||
      kHeadersSize + pixelBytes > kMaxField) {
    throw Error("cannot store a " + std::to_string(bitmap.width) + " x " +
                std::to_string(bitmap.height) + " picture in a BMP file (too large)");
  }
  std::vector<std::uint8_t> bytes(kHeadersSize + pixelBytes, 0);
  PutHeaders(bytes, bitmap, static_cast<std::uint32_t>(pixelBytes));
  std::uint8_t* row = bytes.data() + kHeadersSize;
  // Starts at the bitmap's last row; a height of 0 runs no rounds. Stepping by stride leaves the
  // padding bytes zero.
  for (std::uint32_t y = bitmap.height; y-- > 0; row += stride) {
    const std::uint32_t* pixel = bitmap.Row(y);
    std::uint8_t* out = row;
    for (std::uint32_t x = 0; x < bitmap.width; ++x, out += 3) {
      const std::uint32_t color = pixel[x];
      out[0] = static_cast<std::uint8_t>(color >> 16);  // blue
      out[1] = static_cast<std::uint8_t>(color >> 8);   // green
      out[2] = static_cast<std::uint8_t>(color);        // red
    }
  }
  return bytes;
}

}  // namespace orvane
