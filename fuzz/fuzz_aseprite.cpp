// Fuzzes the Aseprite reader: any bytes either open as a file whose frames render to pictures
// as big as the canvas, with 24-bit colours, and whose tags and slices give actions and centres,
// or are refused with a BitmapError naming the file. Canvases above a million pixels are opened
// but not rendered (their size is the format's, not a fault), and at most 16 frames are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/memory_files.h"
#include "image/aseprite_actions.h"
#include "image/aseprite_reader.h"
#include "platform/errors.h"

namespace {

constexpr const char* kName = "/fuzz/walker.aseprite";
constexpr std::uint64_t kMaxRenderedPixels = std::uint64_t{1} << 20;
constexpr std::uint32_t kMaxRenderedFrames = 16;

void CheckPicture(const orvane::AsepriteFile& file, const orvane::Bitmap& bitmap) {
  if (bitmap.width != file.Width() || bitmap.height != file.Height() ||
      bitmap.pixels.size() != std::uint64_t{bitmap.width} * bitmap.height) {
    orvane::fuzz::Broken("a frame of " + std::to_string(bitmap.pixels.size()) + " pixels for " +
                         std::to_string(file.Width()) + " x " + std::to_string(file.Height()));
  }
  for (const std::uint32_t pixel : bitmap.pixels) {
    if (pixel > 0xFFFFFF) orvane::fuzz::Broken("a pixel has bits above 24");
  }
}

void ReadAll(const std::vector<std::uint8_t>& bytes) {
  const orvane::AsepriteFile file(bytes, kName);
  for (const orvane::AsepriteAction& action : orvane::AsepriteActions(file, 175)) {
    for (const std::uint32_t frame : action.frames) {
      if (frame >= file.FrameCount()) orvane::fuzz::Broken("an action frame beyond the file");
    }
  }
  for (std::uint32_t frame = 0; frame < file.FrameCount(); ++frame) {
    orvane::SliceCenter(file, frame);
  }
  if (std::uint64_t{file.Width()} * file.Height() > kMaxRenderedPixels) return;
  orvane::Bitmap bitmap;
  for (std::uint32_t frame = 0; frame < file.FrameCount() && frame < kMaxRenderedFrames; ++frame) {
    file.RenderFrame(frame, bitmap);
    CheckPicture(file, bitmap);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ReadAll(std::vector<std::uint8_t>(data, data + size));
  } catch (const orvane::BitmapError& error) {
    if (std::string(error.what()).rfind(std::string(kName) + ": ", 0) != 0) {
      orvane::fuzz::Broken(std::string("refusal without the file's name: ") + error.what());
    }
  }
  return 0;
}
