// Choosing the decoder for a file's bytes.

#include "image/image_reader.h"

#include "image/bmp_reader.h"
#include "image/png_reader.h"
#include "platform/files.h"

namespace orvane {

void DecodeImage(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out) {
  if (LooksLikePng(file)) {
    DecodePng(file, name, out);
    return;
  }
  DecodeBmp(file, name, out);
}

void LoadImageFile(Files& files, const std::filesystem::path& path, Bitmap& out,
                   std::vector<std::uint8_t>& scratch) {
  files.ReadAll(path, scratch);
  DecodeImage(scratch, DisplayPath(path), out);
}

}  // namespace orvane
