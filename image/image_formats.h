#pragma once
// The picture formats a source folder's files may hold: one row per format, in order of
// precedence. A new format is one row here (and its decoder beside the others).
//
// A file is named for its format (its extension, matched by the source folder) but read by its
// content: the first row whose sniff accepts the file's first bytes decodes it.

#include <cstdint>
#include <span>
#include <string_view>

#include "image/bitmap.h"

namespace orvane {

// What one file of a format gives an animation.
enum class FileHolds {
  kOneFrame,     // one frame: frame k of action q is "q_k<extension>"
  kWholeAction,  // every frame of an action: action q is "q<extension>"
};

struct ImageFormat {
  std::string_view extension;  // ".bmp": the file name's ending, lower case
  FileHolds holds;
  // Whether a file's first bytes (at least the first 16 when the file has them) are of this
  // format.
  bool (*sniff)(std::span<const std::uint8_t> firstBytes);
  // Decodes a whole file of a kOneFrame format into `out` (its buffer reused); `name` is the
  // file's full path for messages. Throws BitmapError naming the file and the reason. Null for a
  // kWholeAction format, whose frames are read by its own reader.
  void (*decode)(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out);
};

// Every format, in order of precedence: where a frame has files of two formats, the first
// row's is read. The first row (BMP) also decodes what no row's sniff accepts (its reader then
// refuses the file, naming the reason).
std::span<const ImageFormat> ImageFormats();

}  // namespace orvane
