// Fuzzes the PNG reader (our chunk walker, libdeflate's and our streaming inflater, our rows): any
// bytes either decode into a picture that is as big as it says, with 24-bit colours and no side
// above 65535, or are refused with a BitmapError naming the file. scripts/fuzz caps each
// allocation (-malloc_limit_mb), so inflating past what a header needs is a finding too. The
// reader's entry point is the one the loader uses, so a PNG signature is put in front of inputs
// that lack one.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/memory_files.h"
#include "image/image_reader.h"
#include "platform/errors.h"

namespace {

constexpr const char* kName = "/fuzz/frame.png";
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void CheckPicture(const orvane::Bitmap& bitmap) {
  if (bitmap.pixels.size() != std::uint64_t{bitmap.width} * bitmap.height) {
    orvane::fuzz::Broken("decoded " + std::to_string(bitmap.pixels.size()) + " pixels for " +
                         std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height));
  }
  if (bitmap.pixels.empty()) orvane::fuzz::Broken("a PNG picture without pixels");
  if (bitmap.width > 65535 || bitmap.height > 65535) {
    orvane::fuzz::Broken("a picture of " + std::to_string(bitmap.width) + " x " +
                         std::to_string(bitmap.height) + " pixels was decoded");
  }
  for (const std::uint32_t pixel : bitmap.pixels) {
    if (pixel > 0xFFFFFF)
      orvane::fuzz::Broken("a pixel has bits above 24: " + std::to_string(pixel));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file;
  const std::span<const std::uint8_t> input(data, size);
  if (size < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), data)) {
    file.assign(kSignature.begin(), kSignature.end());
  }
  file.insert(file.end(), input.begin(), input.end());
  orvane::Bitmap bitmap;
  try {
    orvane::DecodeImage(file, kName, bitmap);
  } catch (const orvane::BitmapError& error) {
    if (std::string(error.what()).rfind(std::string(kName) + ": not a valid PNG image (", 0) != 0) {
      orvane::fuzz::Broken(std::string("refusal without the file's name: ") + error.what());
    }
    return 0;
  }
  CheckPicture(bitmap);
  return 0;
}
