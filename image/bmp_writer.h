#pragma once
// The BMP writer: a plain 24-bit bottom-up file with the 40-byte info header.

#include <cstdint>
#include <vector>

#include "image/bitmap.h"

namespace orvane {

// The bytes of a 24-bit bottom-up BMP file (40-byte info header) holding `bitmap`.
// Throws Error when the picture is too large for the format's 32-bit fields.
std::vector<std::uint8_t> EncodeBmp24(const Bitmap& bitmap);

// The size in bytes of the file EncodeBmp24 writes for a picture of width x height pixels.
std::uint64_t Bmp24FileSize(std::uint64_t width, std::uint64_t height);

}  // namespace orvane
