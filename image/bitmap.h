#pragma once
// Bitmap: one decoded picture, as every image reader (BMP, PNG) hands it over.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// A decoded picture. Pixels are packed 0x00BBGGRR (red in the low byte, as Windows COLORREF),
// row-major, top row first: pixel (x, y) is pixels[y * width + x].
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;

  const std::uint32_t* Row(std::uint32_t y) const { return pixels.data() + std::size_t{y} * width; }
  std::uint32_t* Row(std::uint32_t y) { return pixels.data() + std::size_t{y} * width; }
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return Row(y)[x]; }
  // Sets the size; pixels get `fill`. Reuses the pixel buffer's capacity.
  void Resize(std::uint32_t w, std::uint32_t h, std::uint32_t fill = 0) {
    width = w;
    height = h;
    pixels.assign(std::size_t{w} * h, fill);
  }
};

}  // namespace orvane
