#pragma once
// Private to the PNG reader: the rows of any PNG form (grey, palette, RGB, with alpha or tRNS,
// 1 to 16 bits, plain or Adam7) inflated into a buffer of exactly their size, unfiltered and
// turned into pixels one row at a time. Rows of up to 4 bytes a pixel, not interlaced, are
// inflated into the Bitmap's own buffer (as png_truecolour.h does); the others a row at a time
// (png_inflate.h), so no form holds its whole filtered data beside the picture.

#include <cstdint>
#include <span>

#include "image/bitmap.h"
#include "image/png_zlib.h"

namespace orvane::png {

// The picture as its IHDR, PLTE and tRNS chunks describe it.
struct PictureForm {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitDepth = 0;
  std::uint32_t colorType = 0;
  bool interlaced = false;
  std::span<const std::uint8_t> palette;       // 768 bytes (256 RGB entries) for palette images
  std::span<const std::uint8_t> transparency;  // the tRNS chunk's data, or empty
};

// Samples a pixel for a colour type (1 to 4), or 0 for an unknown type.
std::uint32_t Channels(std::uint32_t colorType);

// Bytes of filtered rows (a filter byte before each row) the image data inflates to.
std::uint64_t FilteredSize(const PictureForm& form);

// Decodes `zlib`, the picture's image data, into `out`. A pixel whose alpha (after tRNS) is
// below 128 becomes 0, the background; 16-bit samples keep their high byte; grey of fewer than
// 8 bits is scaled to 0-255. Anything but kDone leaves `out`'s pixels unspecified.
// REQUIRES: the form's fields are valid together (as the chunk walker checks them); width and
// height are not 0; zlib.size() and FilteredSize(form) fit in an int; RowsFitPicture(form).
Decoded DecodeRows(const PictureForm& form, std::span<const std::uint8_t> zlib, Bitmap& out);

// True when the form's filtered rows fit in its Bitmap's own buffer (not interlaced, up to 4
// bytes a pixel), so that DecodeRows inflates them there. Other forms go to DecodeRowsStreamed.
bool RowsFitPicture(const PictureForm& form);

// As DecodeRows, for any form, but the image data (`pieces`, the IDAT chunks' data in order) is
// inflated a row at a time: beside the picture only two rows and the inflater's 32 KiB window
// are held.
// REQUIRES: as DecodeRows, but any form, and the data of any size.
Decoded DecodeRowsStreamed(const PictureForm& form,
                           std::span<const std::span<const std::uint8_t>> pieces, Bitmap& out);

}  // namespace orvane::png
