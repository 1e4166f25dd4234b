// The BMP reader's entry points: decoding bytes already in memory, and loading a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_format.h"
#include "platform/files.h"

namespace orvane {

void DecodeBitmap(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out) {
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

void LoadBitmapFile(Files& files, const std::filesystem::path& path, Bitmap& out,
                    std::vector<std::uint8_t>& scratch) {
  files.ReadAll(path, scratch);
  DecodeBitmap(scratch, DisplayPath(path), out);
}

}  // namespace orvane
