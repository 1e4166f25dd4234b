#pragma once
// The one entry point for reading a frame's picture: the decoder is chosen by the file's first
// bytes, never by its name: the PNG signature calls for the PNG reader, anything else for the
// BMP reader.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "image/bitmap.h"

namespace orvane {

class Files;

// Decodes the bytes of an image file into `out` (its buffer is reused), with the decoder its
// first bytes call for. `name` is the file's full path, used only in error messages.
// Throws BitmapError naming the file and the reason when the bytes are no picture it can decode
// (a file of no known kind is refused by the BMP reader, whose message it then carries).
void DecodeImage(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

// Reads `path` through `files` into `scratch` (reused between calls) and decodes it into `out`.
// Throws FileError when the file cannot be read, BitmapError when it is not a valid picture.
void LoadImageFile(Files& files, const std::filesystem::path& path, Bitmap& out,
                   std::vector<std::uint8_t>& scratch);

}  // namespace orvane
