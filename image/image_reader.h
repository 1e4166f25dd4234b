#pragma once
// The one entry point for reading a frame's picture: the decoder is chosen by the file's first
// bytes, never by its name (image_formats.h): the PNG signature calls for the PNG reader,
// anything else for the BMP reader.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/bitmap.h"
#include "image/png_reader.h"

namespace orvane {

class Files;

// Decodes the bytes of an image file into `out` (its buffer is reused), with the decoder its
// first bytes call for. `name` is the file's full path, used only in error messages.
// Throws BitmapError naming the file and the reason when the bytes are no picture it can decode
// (a file of no known kind is refused by the BMP reader, whose message it then carries).
void DecodeImage(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);

// Called with a picture's width and height as its header declares them, before its pixels are
// read or decoded; throws to refuse the picture.
using PictureSizeCheck = std::function<void(std::uint32_t width, std::uint32_t height)>;

// Files up to this size are read whole, with one read; of a larger BMP file only the bytes its
// headers declare are read (trailing bytes are not), once `checkSize` has accepted its size.
inline constexpr std::uint64_t kWholeReadBytes = std::uint64_t{1} << 20;
// A larger file that does not begin with "BM" is handed to DecodeImage whole up to this size;
// beyond it only its first kWholeReadBytes are (enough for the BMP reader to refuse it). A PNG
// file above it is refused as such, naming its size and this limit.
inline constexpr std::uint64_t kOtherImageBytes = std::uint64_t{64} << 20;

// Reads `path` through `files` into `scratch` (reused between calls) and decodes it into `out`.
// `checkSize` sees the size a BMP or PNG header declares before the pixels are decoded.
// Throws FileError when the file cannot be read, BitmapError when it is not a valid picture,
// and whatever `checkSize` throws. With `unfinished`, a PNG file is decoded as
// DecodePngUnfinished does, and what is left to do (if anything) is put there for FinishPngRows.
void LoadImageFile(Files& files, const std::filesystem::path& path, Bitmap& out,
                   std::vector<std::uint8_t>& scratch, const PictureSizeCheck& checkSize = {},
                   std::optional<PngRowsToFinish>* unfinished = nullptr);
// The same, with the file's full path for messages given (`displayPath`, DisplayPath(path))
// by a caller that has it already.
void LoadImageFile(Files& files, const std::filesystem::path& path, std::string_view displayPath,
                   Bitmap& out, std::vector<std::uint8_t>& scratch,
                   const PictureSizeCheck& checkSize = {},
                   std::optional<PngRowsToFinish>* unfinished = nullptr);

}  // namespace orvane
