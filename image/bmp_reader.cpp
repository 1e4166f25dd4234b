// The BMP reader's entry point: decoding bytes already in memory.

#include "image/bmp_reader.h"

#include <cstddef>
#include <cstdint>

#include "image/bmp_format.h"

namespace orvane {

bool LooksLikeBmp(std::span<const std::uint8_t> file) {
  return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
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
