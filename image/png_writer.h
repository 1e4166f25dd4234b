#pragma once
// PNG writing (8-bit RGBA), through stb_image_write.

#include <cstdint>
#include <vector>

namespace orvane {

// The PNG file of a width x height picture of RGBA pixels (4 bytes each, top row first).
// Throws Error when the picture is empty, `rgba` does not hold width * height pixels, or the
// picture is too large for the encoder (rows beyond 2^31 bytes).
std::vector<std::uint8_t> EncodePngRgba(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba);

}  // namespace orvane
