// The one place stb_image is compiled: its PNG decoder only (and the zlib inflater inside it),
// reading from memory, with every allocation going through a size check.

#include "image/stb_png.h"

#include <climits>
#include <cstdlib>

namespace orvane::png {
namespace {

void* Allocate(std::size_t size) { return size > kMaxAllocation ? nullptr : std::malloc(size); }

void* Reallocate(void* block, std::size_t size) {
  return size > kMaxAllocation ? nullptr : std::realloc(block, size);
}

}  // namespace
}  // namespace orvane::png

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The reader checks the picture's size itself (the BMP reader's cap); stb's own per-side limit
// is set high enough not to add one of its own.
#define STBI_MAX_DIMENSIONS (1 << 28)
#define STBI_MALLOC(size) orvane::png::Allocate(size)
#define STBI_REALLOC(block, size) orvane::png::Reallocate(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// A system include (see image/CMakeLists.txt): its warnings are not ours.
#include <stb_image.h>

namespace orvane::png {

void StbFree::operator()(std::uint8_t* pixels) const { stbi_image_free(pixels); }

RgbaPixels DecodeRgba(std::span<const std::uint8_t> png, std::uint32_t& width,
                      std::uint32_t& height, std::string& failure) {
  int w = 0;
  int h = 0;
  int channels = 0;
  RgbaPixels pixels(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4));
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    failure = reason ? reason : "unknown";
    return nullptr;
  }
  width = static_cast<std::uint32_t>(w);
  height = static_cast<std::uint32_t>(h);
  return pixels;
}

bool InflateExactly(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out) {
  const int inflated = stbi_zlib_decode_buffer(
      reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
      reinterpret_cast<const char*>(zlib.data()), static_cast<int>(zlib.size()));
  return inflated >= 0 && static_cast<std::size_t>(inflated) == out.size();
}

}  // namespace orvane::png
