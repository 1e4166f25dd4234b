// The BMP reader's entry point: decoding bytes already in memory.

#include "image/bmp_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/bmp_format.h"

namespace orvane {

bool LooksLikeBmp(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

BmpExtent ReadBmpExtent(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                        std::string_view name) {
  const bmp::BmpLayout layout = bmp::ReadLayout(head, fileSize, name);
  BmpExtent extent{layout.width, layout.height, fileSize};
  if (bmp::IsRle(layout.encoding)) {
    // Nothing declares the RLE data's length, but a picture never needs more of it than one
    // run of one pixel per pixel (2 bytes), with alignment, plus an end of line per row: beyond
    // 4 bytes a pixel and a row and a little slack, the bytes are not read.
    const std::uint64_t most =
        layout.pixelOffset +
        4 * (std::uint64_t{layout.width} + 1) * (std::uint64_t{layout.height} + 1) + kRleSlackBytes;
    extent.usedBytes = std::min(fileSize, most);
    return extent;
  }
  if (layout.width == 0 || layout.height == 0) {
    // No pixel rows: only the headers and the palette are read.
    extent.usedBytes = std::min<std::uint64_t>(fileSize, kBmpHeadBytes);
    return extent;
  }
  const std::uint64_t lastRowBytes = (std::uint64_t{layout.width} * layout.bitsPerPixel + 7) / 8;
  extent.usedBytes =
      layout.pixelOffset + std::uint64_t{layout.stride} * (layout.height - 1) + lastRowBytes;
  return extent;
}

void DecodeBmp(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out) {
  const bmp::BmpLayout layout = bmp::ReadLayout(file, name);
  if (bmp::IsRle(layout.encoding)) {
    // Pixels that RLE data skips keep palette colour 0.
    out.Resize(layout.width, layout.height, layout.palette[0]);
    if (!out.pixels.empty()) bmp::DecodeRle(file, layout, name, out);
    return;
  }
  // Plain rows set every pixel, so the buffer is only sized, not filled first.
  out.width = layout.width;
  out.height = layout.height;
  out.pixels.resize(std::size_t{layout.width} * layout.height);
  if (!out.pixels.empty()) bmp::DecodeRows(file, layout, out);
}

}  // namespace orvane
