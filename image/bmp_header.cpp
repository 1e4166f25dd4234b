// Reading the headers of a BMP file: the 14-byte file header, the info header in its OS/2 1.x
// (12 bytes), OS/2 2.x (16 to 64 bytes) and Windows (40, 52, 56, 108, 124 bytes) forms, the
// colour masks and the palette. Every field is checked against the file before it is used.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/bmp_format.h"
#include "platform/errors.h"
#include "platform/integers.h"

namespace orvane::bmp {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderStart = kFileHeaderSize;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOs2MinHeaderSize = 16;
constexpr std::uint32_t kOs2MaxHeaderSize = 64;
constexpr std::size_t kMaskFieldsStart = kInfoHeaderStart + kInfoHeaderSize;

// Compression codes. OS/2 2.x headers give 3 and 4 other meanings (Huffman, RLE24).
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionJpeg = 4;
constexpr std::uint32_t kCompressionPng = 5;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

enum class HeaderKind { kCore, kOs2, kWindows };

// The info header's fields; fields a short header lacks are 0.
struct InfoHeader {
  HeaderKind kind = HeaderKind::kWindows;
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
};

// REQUIRES: at + 2 <= file.size().
std::uint32_t U16(std::span<const std::uint8_t> file, std::size_t at) { return LoadU16(&file[at]); }

// REQUIRES: at + 4 <= file.size().
std::uint32_t U32(std::span<const std::uint8_t> file, std::size_t at) { return LoadU32(&file[at]); }
std::int32_t I32(std::span<const std::uint8_t> file, std::size_t at) { return LoadI32(&file[at]); }

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

HeaderKind KindOfHeaderSize(std::uint32_t size, std::string_view name) {
  switch (size) {
    case kCoreHeaderSize:
      return HeaderKind::kCore;
    case kInfoHeaderSize:
    case 52:   // with RGB masks
    case 56:   // with RGBA masks
    case 108:  // version 4
    case 124:  // version 5
      return HeaderKind::kWindows;
    default:
      break;
  }
  // OS/2 2.x headers may stop after any field from the bit count on; the rest defaults to 0.
  if (size >= kOs2MinHeaderSize && size <= kOs2MaxHeaderSize && size % 2 == 0) {
    return HeaderKind::kOs2;
  }
  Refuse(name, "unsupported header size " + Decimal(size));
}

InfoHeader ReadInfoHeader(std::span<const std::uint8_t> file, std::string_view name) {
  if (file.size() < kInfoHeaderStart + 4) {
    Refuse(name, "file of " + Decimal(file.size()) + " bytes is too short for a bitmap header");
  }
  if (file[0] != 'B' || file[1] != 'M') Refuse(name, "missing the BM signature");
  InfoHeader header;
  header.size = U32(file, kInfoHeaderStart);
  header.kind = KindOfHeaderSize(header.size, name);
  if (file.size() < kInfoHeaderStart + header.size) {
    Refuse(name, "file ends inside the bitmap header");
  }
  constexpr std::size_t at = kInfoHeaderStart;
  if (header.kind == HeaderKind::kCore) {
    header.width = U16(file, at + 4);
    header.height = U16(file, at + 6);
    header.planes = U16(file, at + 8);
    header.bitCount = U16(file, at + 10);
    return header;
  }
  header.width = I32(file, at + 4);
  header.height = I32(file, at + 8);
  header.planes = U16(file, at + 12);
  header.bitCount = U16(file, at + 14);
  if (header.size >= 20) header.compression = U32(file, at + 16);
  if (header.size >= 36) header.colorsUsed = U32(file, at + 32);
  return header;
}

void CheckGeometry(const InfoHeader& header, std::string_view name) {
  if (header.width < 0) Refuse(name, "negative width " + std::to_string(header.width));
  if (header.planes != 1) Refuse(name, "plane count " + Decimal(header.planes) + " instead of 1");
}

// Refuses the compressions the reader does not take, whatever the bit depth says.
void CheckCompressionSupported(const InfoHeader& header, std::string_view name) {
  if (header.kind == HeaderKind::kOs2) {
    if (header.compression == 3) Refuse(name, "OS/2 Huffman compression is not supported");
    if (header.compression == 4) Refuse(name, "RLE24 compression is not supported");
  }
  if (header.kind == HeaderKind::kWindows) {
    if (header.compression == kCompressionJpeg) {
      Refuse(name, "JPEG data inside a bitmap is not supported");
    }
    if (header.compression == kCompressionPng)
      Refuse(name, "PNG data inside a bitmap is not supported");
  }
}

void CheckBitCount(std::uint32_t bitCount, std::string_view name) {
  switch (bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return;
    case 64:
      Refuse(name, "64 bits per pixel are not supported");
    default:
      Refuse(name, "unsupported bit depth " + Decimal(bitCount));
  }
}

bool HasMaskFields(const InfoHeader& header) {
  return header.kind == HeaderKind::kWindows && (header.compression == kCompressionBitFields ||
                                                 header.compression == kCompressionAlphaBitFields);
}

PixelEncoding ChooseEncoding(const InfoHeader& header, bool topDown, std::string_view name) {
  const std::uint32_t bits = header.bitCount;
  const std::string depth = Decimal(bits);
  if (header.compression == kCompressionRle8 || header.compression == kCompressionRle4) {
    if (topDown) Refuse(name, "top-down rows cannot be RLE-compressed");
    const bool rle8 = header.compression == kCompressionRle8;
    const std::uint32_t needed = rle8 ? 8 : 4;
    if (bits != needed) {
      Refuse(name, std::string(rle8 ? "RLE8" : "RLE4") + " compression needs " + Decimal(needed) +
                       " bits per pixel, not " + depth);
    }
    return rle8 ? PixelEncoding::kRle8 : PixelEncoding::kRle4;
  }
  if (HasMaskFields(header)) {
    if (bits == 16) return PixelEncoding::kMasked16;
    if (bits == 32) return PixelEncoding::kMasked32;
    Refuse(name, "bit-field masks need 16 or 32 bits per pixel, not " + depth);
  }
  if (header.compression != kCompressionNone) {
    Refuse(name, "unsupported compression " + Decimal(header.compression));
  }
  if (bits <= 8) return PixelEncoding::kIndexed;
  if (bits == 16) return PixelEncoding::kMasked16;
  return bits == 24 ? PixelEncoding::kRgb24 : PixelEncoding::kBgrx32;
}

void CheckMask(std::uint32_t mask, std::uint32_t bitsPerPixel, std::string_view name) {
  if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) {
    Refuse(name, "colour mask " + HexText(mask, 8) + " does not fit in " + Decimal(bitsPerPixel) +
                     " bits");
  }
  if (mask == 0) return;
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  if ((shifted & (shifted + 1)) != 0) {
    Refuse(name, "colour mask " + HexText(mask, 8) + " is not contiguous");
  }
}

// Reads the masks of a bit-field header and returns where the palette starts. A 40-byte header
// is followed by the masks; longer headers hold them.
std::size_t ReadMasks(std::span<const std::uint8_t> file, const InfoHeader& header,
                      BmpLayout& layout, std::string_view name) {
  const std::size_t headerEnd = kInfoHeaderStart + header.size;
  if (!HasMaskFields(header)) return headerEnd;
  std::size_t masksEnd = headerEnd;
  if (header.size == kInfoHeaderSize) {
    const std::size_t maskBytes = header.compression == kCompressionAlphaBitFields ? 16 : 12;
    masksEnd = kMaskFieldsStart + maskBytes;
    if (file.size() < masksEnd) Refuse(name, "file ends inside the colour masks");
  }
  layout.masks = {U32(file, kMaskFieldsStart), U32(file, kMaskFieldsStart + 4),
                  U32(file, kMaskFieldsStart + 8)};
  for (std::uint32_t mask : {layout.masks.red, layout.masks.green, layout.masks.blue}) {
    CheckMask(mask, header.bitCount, name);
  }
  return masksEnd;
}

void ApplyDefaultMasks(BmpLayout& layout) {
  if (layout.encoding == PixelEncoding::kMasked16 && layout.masks.red == 0 &&
      layout.masks.green == 0 && layout.masks.blue == 0) {
    layout.masks = {0x7C00, 0x03E0, 0x001F};  // 5-5-5
  }
  constexpr ChannelMasks k888{0xFF0000, 0xFF00, 0xFF};
  if (layout.encoding == PixelEncoding::kMasked32 && layout.masks.red == k888.red &&
      layout.masks.green == k888.green && layout.masks.blue == k888.blue) {
    layout.encoding = PixelEncoding::kBgrx32;
  }
}

bool UsesPalette(PixelEncoding encoding) {
  return encoding == PixelEncoding::kIndexed || encoding == PixelEncoding::kRle8 ||
         encoding == PixelEncoding::kRle4;
}

// The number of palette entries the header declares: all that the bit depth can index when the
// header gives no count (only an optional palette for deeper pixels).
std::uint64_t DeclaredPaletteEntries(const InfoHeader& header) {
  if (header.colorsUsed != 0) return header.colorsUsed;
  return header.bitCount <= 8 ? (std::uint64_t{1} << header.bitCount) : 0;
}

// Sets the pixel data offset and reads the palette that lies between `paletteStart` and it.
// A data offset that points into the headers (0 included) is taken to mean "right after the
// palette".
void ReadPaletteAndOffset(std::span<const std::uint8_t> file, std::uint64_t fileSize,
                          const InfoHeader& header, std::size_t paletteStart, BmpLayout& layout,
                          std::string_view name) {
  const std::uint32_t entrySize = header.kind == HeaderKind::kCore ? 3 : 4;
  const std::uint64_t declared = DeclaredPaletteEntries(header);
  const std::uint32_t dataOffset = U32(file, 10);
  std::uint64_t entries = declared;
  std::uint64_t pixelOffset = dataOffset;
  if (dataOffset < paletteStart) {
    pixelOffset = paletteStart + declared * entrySize;
  } else {
    entries = std::min<std::uint64_t>(entries, (dataOffset - paletteStart) / entrySize);
  }
  // Any offset past the end is refused later (only if there are pixels); keep it in range of
  // size_t while still past the end.
  layout.pixelOffset = static_cast<std::size_t>(std::min<std::uint64_t>(pixelOffset, fileSize + 1));
  if (!UsesPalette(layout.encoding)) return;

  entries = std::min<std::uint64_t>(entries, std::uint64_t{1} << header.bitCount);
  if (paletteStart + entries * entrySize > file.size()) {
    Refuse(name, "palette runs past the end of the file");
  }
  const std::uint8_t* entry = file.data() + paletteStart;
  for (std::uint64_t i = 0; i < entries; ++i, entry += entrySize) {
    layout.palette[i] = entry[2] | (std::uint32_t{entry[1]} << 8) | (std::uint32_t{entry[0]} << 16);
  }
}

std::size_t RowStride(std::uint32_t width, std::uint32_t bitsPerPixel) {
  return static_cast<std::size_t>((std::uint64_t{width} * bitsPerPixel + 31) / 32 * 4);
}

void CheckPixelData(std::uint64_t fileSize, BmpLayout& layout, std::string_view name) {
  const std::uint64_t pixels = std::uint64_t{layout.width} * layout.height;
  const bool rle = IsRle(layout.encoding);
  const std::uint64_t limit = rle ? kMaxRlePixels : kMaxPixels;
  if (pixels > limit) {
    Refuse(name, std::string(rle ? "RLE image" : "image") + " too large: " + Decimal(layout.width) +
                     " x " + Decimal(layout.height) + " pixels, at most " + Decimal(limit));
  }
  if (layout.pixelOffset > fileSize) Refuse(name, "pixel data starts past the end of the file");
  if (rle) return;

  layout.stride = RowStride(layout.width, layout.bitsPerPixel);
  const std::uint64_t lastRowBytes = (std::uint64_t{layout.width} * layout.bitsPerPixel + 7) / 8;
  const std::uint64_t needed =
      layout.pixelOffset + std::uint64_t{layout.stride} * (layout.height - 1) + lastRowBytes;
  if (needed > fileSize) {
    Refuse(name, "file is truncated: its pixel rows need " + Decimal(needed) + " bytes, it has " +
                     Decimal(fileSize));
  }
}

}  // namespace

void Refuse(std::string_view name, std::string_view reason) {
  std::string text;
  text.reserve(name.size() + reason.size() + 24);
  text.append(name).append(": not a valid bitmap (").append(reason).append(")");
  throw BitmapError(text);
}

BmpLayout ReadLayout(std::span<const std::uint8_t> file, std::string_view name) {
  return ReadLayout(file, file.size(), name);
}

// Every header field read below lies within the first kBmpHeadBytes bytes (the longest header,
// its masks and a 256-entry palette), so `file` holding those answers for the whole file.
BmpLayout ReadLayout(std::span<const std::uint8_t> file, std::uint64_t fileSize,
                     std::string_view name) {
  const InfoHeader header = ReadInfoHeader(file, name);
  CheckGeometry(header, name);
  CheckCompressionSupported(header, name);
  CheckBitCount(header.bitCount, name);

  BmpLayout layout;
  layout.width = static_cast<std::uint32_t>(header.width);
  layout.topDown = header.height < 0;
  layout.height = static_cast<std::uint32_t>(header.height < 0 ? -header.height : header.height);
  layout.bitsPerPixel = header.bitCount;
  layout.encoding = ChooseEncoding(header, layout.topDown, name);
  const std::size_t paletteStart = ReadMasks(file, header, layout, name);
  ApplyDefaultMasks(layout);
  ReadPaletteAndOffset(file, fileSize, header, paletteStart, layout, name);
  if (layout.width != 0 && layout.height != 0) CheckPixelData(fileSize, layout, name);
  return layout;
}

}  // namespace orvane::bmp
