// Fuzzes the BMP reader: any bytes either decode into a picture that is as big as it says, with
// 24-bit colours, or are refused with a BitmapError naming the file. A decoded picture written
// back as a 24-bit BMP decodes to the same pixels (the writer the extract command uses).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/memory_files.h"
#include "image/bmp_reader.h"
#include "image/bmp_writer.h"
#include "platform/errors.h"

namespace {

constexpr const char* kName = "/fuzz/frame.bmp";
// Pictures up to this many pixels, and no more than 65535 a side (the frames extract writes),
// also go through the writer and back. A picture may be 0 pixels wide and a billion high.
constexpr std::uint64_t kRoundTripPixels = std::uint64_t{1} << 20;
constexpr std::uint32_t kRoundTripSide = 65535;

void CheckPicture(const orvane::Bitmap& bitmap) {
  if (bitmap.pixels.size() != std::uint64_t{bitmap.width} * bitmap.height) {
    orvane::fuzz::Broken("decoded " + std::to_string(bitmap.pixels.size()) + " pixels for " +
                         std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height));
  }
  for (const std::uint32_t pixel : bitmap.pixels) {
    if (pixel > 0xFFFFFF)
      orvane::fuzz::Broken("a pixel has bits above 24: " + std::to_string(pixel));
  }
}

void CheckRoundTrip(const orvane::Bitmap& bitmap) {
  if (bitmap.width > kRoundTripSide || bitmap.height > kRoundTripSide ||
      std::uint64_t{bitmap.width} * bitmap.height > kRoundTripPixels) {
    return;
  }
  const std::vector<std::uint8_t> written = orvane::EncodeBmp24(bitmap);
  orvane::Bitmap again;
  orvane::DecodeBmp(written, kName, again);  // a BitmapError here escapes: a finding
  if (again.width != bitmap.width || again.height != bitmap.height ||
      again.pixels != bitmap.pixels) {
    orvane::fuzz::Broken("a picture written as a 24-bit BMP does not decode to itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::Bitmap bitmap;
  try {
    orvane::DecodeBmp(std::span<const std::uint8_t>(data, size), kName, bitmap);
  } catch (const orvane::BitmapError& error) {
    if (std::string(error.what()).rfind(std::string(kName) + ": not a valid bitmap (", 0) != 0) {
      orvane::fuzz::Broken(std::string("refusal without the file's name: ") + error.what());
    }
    return 0;
  }
  CheckPicture(bitmap);
  CheckRoundTrip(bitmap);
  return 0;
}
