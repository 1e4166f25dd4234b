// Fuzzes the GIF reader: any bytes either open as an animation whose frames render to pictures
// as big as its screen, with 24-bit colours, or are refused with a BitmapError naming the file.
// Screens above a million pixels are opened but not rendered, and at most 16 frames are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/memory_files.h"
#include "image/gif_reader.h"
#include "platform/errors.h"

namespace {

constexpr const char* kName = "/fuzz/run.gif";
constexpr std::uint64_t kMaxRenderedPixels = std::uint64_t{1} << 20;
constexpr std::uint32_t kMaxRenderedFrames = 16;

void ReadAll(const std::vector<std::uint8_t>& bytes) {
  orvane::GifFile file(bytes, kName);
  if (std::uint64_t{file.Width()} * file.Height() > kMaxRenderedPixels) return;
  orvane::Bitmap bitmap;
  for (std::uint32_t frame = 0; frame < file.FrameCount() && frame < kMaxRenderedFrames; ++frame) {
    file.RenderFrame(frame, bitmap);
    if (bitmap.pixels.size() != std::uint64_t{file.Width()} * file.Height()) {
      orvane::fuzz::Broken("a frame of the wrong size");
    }
    for (const std::uint32_t pixel : bitmap.pixels) {
      if (pixel > 0xFFFFFF) orvane::fuzz::Broken("a pixel has bits above 24");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ReadAll(std::vector<std::uint8_t>(data, data + size));
  } catch (const orvane::BitmapError& error) {
    if (std::string(error.what()).rfind(std::string(kName) + ": not a valid GIF image (", 0) != 0) {
      orvane::fuzz::Broken(std::string("refusal without the file's name: ") + error.what());
    }
  }
  return 0;
}
