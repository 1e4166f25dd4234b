/*
 * Checks that the pixel buffer matches the given dimensions and that these fit the encoder's int
 * parameters, then has stb_image_write, compiled privately into this unit, hand the finished PNG
 * to a callback that collects it in a vector.
 */
#include "image/png_writer.h"

#include <limits>
#include <string>

#include "platform/errors.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace orvane {

namespace {

void Append(void* context, void* data, int size) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> EncodePngRgba(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) throw Error("PNG writer: a picture of " + size + " pixels");
  // Dividing first keeps the product from being trusted if it wraps; the exact comparison catches
  // leftovers the division drops: 9 bytes for 2 x 1 give 9 / 4 / 2 = 1, but 9 != 8.
  if (rgba.size() / 4 / width != height || rgba.size() != std::size_t{4} * width * height) {
    throw Error("PNG writer: a picture of " + size + " pixels holds " +
                std::to_string(rgba.size()) + " bytes");
  }
  constexpr auto kIntMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  // Widths up to 268,435,455 pass, so the narrowing casts and the 32-bit `width * 4` stride below
  // cannot overflow.
  if (std::uint64_t{width} * 4 > kIntMax / 2 || height > kIntMax) {
    throw Error("PNG writer: a picture of " + size + " pixels is too large");
  }
  std::vector<std::uint8_t> png;
  const int written =
      stbi_write_png_to_func(Append, &png, static_cast<int>(width), static_cast<int>(height), 4,
                             rgba.data(), static_cast<int>(width * 4));
  if (written == 0)
    throw Error("PNG writer: a picture of " + size + " pixels could not be encoded");
  return png;
}

}  // namespace orvane
