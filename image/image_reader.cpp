// Choosing the decoder for a file's bytes, and reading no more of a file than it declares.

#include "image/image_reader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "image/bmp_reader.h"
#include "image/image_formats.h"
#include "image/png_reader.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace orvane {
namespace {

// Makes `scratch` the file's first `count` bytes (fewer when the file has shrunk meanwhile);
// the bytes already there are kept up to `kept`.
void ReadFront(InputFile& file, std::uint64_t count, std::size_t kept,
               std::vector<std::uint8_t>& scratch) {
  // Needs kept <= count, as the difference is unsigned. With 1 MiB kept and a count of 3 MiB, the
  // resize preserves the first MiB and the read asks for 2 MiB from there on.
  const auto size = static_cast<std::size_t>(count);
  scratch.resize(size);
  const std::size_t got = file.ReadAt(kept, scratch.data() + kept, size - kept);
  // Cuts off what was not read, so the resize's zero bytes are not decoded as file contents.
  scratch.resize(kept + got);
}

}  // namespace

void DecodeImage(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out) {
  const std::span<const ImageFormat> formats = ImageFormats();
  for (const ImageFormat& format : formats) {
    // A row without a decoder is passed over even where its sniff would accept the file.
    if (format.decode != nullptr && format.sniff(file)) {
      format.decode(file, name, out);
      return;
    }
  }
  formats.front().decode(file, name, out);  // refuses the file, naming the reason
}

void LoadImageFile(Files& files, const std::filesystem::path& path, Bitmap& out,
                   std::vector<std::uint8_t>& scratch, const PictureSizeCheck& checkSize,
                   std::optional<PngRowsToFinish>* unfinished) {
  LoadImageFile(files, path, DisplayPath(path), out, scratch, checkSize, unfinished);
}

void LoadImageFile(Files& files, const std::filesystem::path& path, std::string_view name,
                   Bitmap& out, std::vector<std::uint8_t>& scratch,
                   const PictureSizeCheck& checkSize, std::optional<PngRowsToFinish>* unfinished) {
  // Done before the file is opened, so a load that throws does not leave an earlier picture's work
  // behind.
  if (unfinished != nullptr) unfinished->reset();
  const std::unique_ptr<InputFile> file = files.OpenForReading(path);
  const std::uint64_t size = file->Size();
  const std::uint64_t first = std::min(size, kWholeReadBytes);
  ReadFront(*file, first, 0, scratch);
  if (!LooksLikeBmp(scratch)) {
    if (LooksLikePng(scratch)) {
      // Judged by the file's size, with no more than its first MiB read.
      if (size > kOtherImageBytes) {
        throw BitmapError(std::string(name) + ": the PNG file is " + std::to_string(size) +
                          " bytes, above the " + std::to_string(kOtherImageBytes) +
                          " bytes a PNG frame may take");
      }
      const auto declared = PngDeclaredSize(scratch);
      if (declared && checkSize) checkSize(declared->first, declared->second);
    }
    // Applies above 1 MiB and up to 64 MiB; smaller files are already whole.
    if (size > first && size <= kOtherImageBytes) ReadFront(*file, size, scratch.size(), scratch);
    if (unfinished != nullptr && LooksLikePng(scratch)) {
      *unfinished = DecodePngUnfinished(scratch, name, out);
      return;
    }
    DecodeImage(scratch, name, out);
    return;
  }
  // A BMP already whole in scratch, with no check to run, goes straight to the decoder.
  if (scratch.size() < size || checkSize) {
    const BmpExtent extent = ReadBmpExtent(scratch, size, name);
    // Comes before the second read, so a refused picture costs no further reading.
    if (checkSize) checkSize(extent.width, extent.height);
    // A 5 MiB file whose headers declare 3 MiB has 2 MiB more read here.
    if (extent.usedBytes > scratch.size()) {
      ReadFront(*file, extent.usedBytes, scratch.size(), scratch);
    }
  }
  DecodeImage(scratch, name, out);
}

}  // namespace orvane
