// The PNG reader: our chunk walker checks the file and gathers the chunks that make the picture.
// 8-bit RGB and RGBA pictures, not interlaced, are then decoded straight into the Bitmap
// (png_truecolour.cpp); every other picture row by row (png_rows.cpp). Where the rows fit in the
// Bitmap's buffer, the image data is inflated by libdeflate into exactly the rows' size; otherwise
// by our own a row at a time (png_inflate.cpp). Either way data that would make more than the rows
// is refused as soon as it does, and the zlib stream's Adler-32 is checked.

#include "image/png_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "image/bmp_format.h"
#include "image/png_rows.h"
#include "image/png_truecolour.h"
#include "image/png_zlib.h"
#include "platform/errors.h"

namespace orvane {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Deflate can make at most about 1032 bytes out of one (258-byte copies in two bits); more
// inflated data than that per compressed byte, plus a little, cannot be in the file.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateSlack = 1024;
// The most pixels a frame may be wide or high.
constexpr std::uint32_t kMaxSide = 65535;
// The whole-stream inflater needs the IDAT chunks' data in one piece, so several chunks are joined
// into a copy; above this many bytes of them, the rows are inflated a row at a time instead.
constexpr std::uint64_t kMaxJoinedData = 8 << 20;

[[noreturn]] void Refuse(std::string_view name, std::string_view reason) {
  throw BitmapError(std::string(name) + ": not a valid PNG image (" + std::string(reason) + ")");
}

std::uint32_t LoadBigU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// libdeflate's CRC-32: with PCLMULQDQ where the processor has it, 13-15 GB/s against 1.1-1.8 GB/s
// for the table-driven one we had (8 bytes a step), about 3 % of a conversion of PNG frames.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

struct Chunk {
  std::string type;  // four ASCII letters
  std::span<const std::uint8_t> data;
};

bool IsCritical(const Chunk& chunk) { return chunk.type[0] >= 'A' && chunk.type[0] <= 'Z'; }

// Walks the chunks after the signature, checking each one's length, type and CRC.
class ChunkWalker {
 public:
  ChunkWalker(std::span<const std::uint8_t> file, std::string_view name)
      : file_(file), name_(name), at_(kSignature.size()) {}

  // The next chunk, or nothing at the end of the file.
  std::optional<Chunk> Next() {
    if (at_ == file_.size()) return std::nullopt;
    if (file_.size() - at_ < 8) Refuse(name_, "truncated after chunk " + last_);
    const std::uint8_t* head = file_.data() + at_;
    const std::uint32_t length = LoadBigU32(head);
    Chunk chunk{std::string(reinterpret_cast<const char*>(head + 4), 4), {}};
    for (const char c : chunk.type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        Refuse(name_, "bad chunk type after chunk " + last_);
      }
    }
    if (length > 0x7FFFFFFFu) Refuse(name_, "length of chunk " + chunk.type + " beyond 2^31 - 1");
    if (file_.size() - at_ - 8 < std::uint64_t{length} + 4) {
      Refuse(name_, "truncated in chunk " + chunk.type);
    }
    chunk.data = file_.subspan(at_ + 8, length);
    const std::uint32_t stored = LoadBigU32(head + 8 + length);
    if (Crc32(file_.subspan(at_ + 4, std::size_t{length} + 4)) != stored) {
      Refuse(name_, "CRC mismatch in chunk " + chunk.type);
    }
    at_ += std::size_t{length} + 12;
    last_ = chunk.type;
    return chunk;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::string_view name_;
  std::size_t at_;
  std::string last_ = "(none)";
};

using Header = png::PictureForm;

using png::Channels;

bool DepthAllowed(std::uint32_t colorType, std::uint32_t depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
      return depth == 8 || depth == 16;
  }
}

Header ReadHeader(const Chunk& chunk, std::string_view name) {
  if (chunk.type != "IHDR") Refuse(name, "first chunk is " + chunk.type + ", not IHDR");
  if (chunk.data.size() != 13) {
    Refuse(name, "IHDR of " + std::to_string(chunk.data.size()) + " bytes instead of 13");
  }
  const std::uint8_t* p = chunk.data.data();
  Header header;
  header.width = LoadBigU32(p);
  header.height = LoadBigU32(p + 4);
  header.bitDepth = p[8];
  header.colorType = p[9];
  header.interlaced = p[12] == 1;
  if (header.width == 0 || header.height == 0) Refuse(name, "width or height is zero");
  if (header.width > 0x7FFFFFFFu || header.height > 0x7FFFFFFFu) {
    Refuse(name, "width or height beyond 2^31 - 1");
  }
  if (Channels(header.colorType) == 0) {
    Refuse(name, "unknown colour type " + std::to_string(header.colorType));
  }
  if (!DepthAllowed(header.colorType, header.bitDepth)) {
    Refuse(name, "bit depth " + std::to_string(header.bitDepth) +
                     " is not allowed for colour type " + std::to_string(header.colorType));
  }
  if (p[10] != 0) Refuse(name, "unknown compression method " + std::to_string(p[10]));
  if (p[11] != 0) Refuse(name, "unknown filter method " + std::to_string(p[11]));
  if (p[12] > 1) Refuse(name, "unknown interlace method " + std::to_string(p[12]));
  if (header.width > kMaxSide || header.height > kMaxSide) {
    Refuse(name, "image of " + std::to_string(header.width) + " x " +
                     std::to_string(header.height) + " pixels; a frame may be at most " +
                     std::to_string(kMaxSide) + " pixels wide and high");
  }
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (pixels > bmp::kMaxPixels) {
    Refuse(name, "image of " + std::to_string(header.width) + " x " +
                     std::to_string(header.height) + " pixels is larger than the " +
                     std::to_string(bmp::kMaxPixels) + " pixels allowed");
  }
  return header;
}

// What the walk keeps of the file: the chunks that make up the picture.
struct Gathered {
  Header header;
  std::span<const std::uint8_t> ihdr;
  std::vector<std::uint8_t> palette;  // PLTE, for palette images
  std::span<const std::uint8_t> transparency;
  std::vector<std::span<const std::uint8_t>> data;  // the IDAT chunks in order
  std::uint64_t dataBytes = 0;
};

Gathered Walk(std::span<const std::uint8_t> file, std::string_view name) {
  ChunkWalker walker(file, name);
  const std::optional<Chunk> first = walker.Next();
  if (!first) Refuse(name, "no IHDR chunk");
  Gathered found;
  found.header = ReadHeader(*first, name);
  found.ihdr = first->data;
  const bool indexed = found.header.colorType == 3;
  const bool hasAlpha = found.header.colorType == 4 || found.header.colorType == 6;
  bool seenPalette = false;
  std::size_t paletteEntries = 0;
  bool seenTransparency = false;
  bool dataEnded = false;  // a chunk other than IDAT came after the IDAT chunks
  bool seenEnd = false;
  while (const std::optional<Chunk> chunk = walker.Next()) {
    const std::string& type = chunk->type;
    if (type == "IEND") {
      seenEnd = true;
      break;
    }
    if (type == "IDAT") {
      if (dataEnded) Refuse(name, "IDAT chunks are not consecutive");
      found.data.push_back(chunk->data);
      found.dataBytes += chunk->data.size();
    } else if (!found.data.empty()) {
      dataEnded = true;
    }
    if (type == "IHDR") Refuse(name, "a second IHDR chunk");
    if (type == "PLTE") {
      if (seenPalette) Refuse(name, "a second PLTE chunk");
      if (!found.data.empty()) Refuse(name, "PLTE chunk after IDAT");
      if (seenTransparency) Refuse(name, "PLTE chunk after tRNS");
      const std::size_t size = chunk->data.size();
      if (size == 0 || size % 3 != 0 || size > 768) {
        Refuse(name, "PLTE of " + std::to_string(size) + " bytes");
      }
      seenPalette = true;
      paletteEntries = size / 3;
      // Indices beyond the file's palette show black, as in the BMP reader.
      if (indexed) {
        found.palette.assign(chunk->data.begin(), chunk->data.end());
        found.palette.resize(768, 0);
      }
    } else if (type == "tRNS") {
      if (seenTransparency) Refuse(name, "a second tRNS chunk");
      if (!found.data.empty()) Refuse(name, "tRNS chunk after IDAT");
      if (hasAlpha) Refuse(name, "tRNS chunk in an image with an alpha channel");
      if (indexed && !seenPalette) Refuse(name, "tRNS chunk before PLTE");
      const std::size_t size = chunk->data.size();
      const std::size_t expected = found.header.colorType == 0 ? 2 : 6;
      if (indexed ? size > paletteEntries : size != expected) {
        Refuse(name, "tRNS of " + std::to_string(size) + " bytes");
      }
      seenTransparency = true;
      found.transparency = chunk->data;
    } else if (type != "IDAT" && IsCritical(*chunk)) {
      Refuse(name, "unknown critical chunk " + type);
    }
  }
  if (found.data.empty()) Refuse(name, "no IDAT chunk");
  if (!seenEnd) Refuse(name, "no IEND chunk");
  if (indexed && !seenPalette) Refuse(name, "no PLTE chunk in a palette image");
  return found;
}

// The forms paint programs export, which take the short way: 8-bit RGB without tRNS and RGBA,
// not interlaced.
bool IsCommonForm(const Gathered& found) {
  const Header& header = found.header;
  return header.bitDepth == 8 && (header.colorType == 2 || header.colorType == 6) &&
         !header.interlaced && found.transparency.empty();
}

int BytesPerPixel(const Header& header) { return header.colorType == 6 ? 4 : 3; }

// Whether the rows are inflated one at a time: they do not fit in the picture's buffer, or the
// image data would take a large copy to join.
bool RowsStreamed(const Gathered& found) {
  const bool largeJoin = found.data.size() > 1 && found.dataBytes > kMaxJoinedData;
  return !png::RowsFitPicture(found.header) || largeJoin;
}

// Decodes the picture: a common form the short way (with `unfiltered` false, only as far as its
// inflated rows), a form whose rows fit in the picture's buffer by rows there, any other (or any
// whose image data would take a large copy to join) by rows inflated one at a time.
png::Decoded DecodePicture(const Gathered& found, Bitmap& out, bool unfiltered) {
  Header header = found.header;
  header.palette = found.palette;
  header.transparency = found.transparency;
  if (RowsStreamed(found)) {
    return png::DecodeRowsStreamed(header, found.data, out);
  }
  const auto decode = [&](std::span<const std::uint8_t> zlib) {
    if (!IsCommonForm(found)) return png::DecodeRows(header, zlib, out);
    const int bytesPerPixel = BytesPerPixel(header);
    if (!unfiltered)
      return png::InflateTrueColor(header.width, header.height, bytesPerPixel, zlib, out);
    return png::DecodeTrueColor(header.width, header.height, bytesPerPixel, zlib, out);
  };
  if (found.data.size() == 1) return decode(found.data.front());
  std::vector<std::uint8_t> joined;  // the IDAT chunks' data, one zlib stream
  joined.reserve(found.dataBytes);
  for (const auto data : found.data) joined.insert(joined.end(), data.begin(), data.end());
  return decode(joined);
}

// Why the image data did not make the picture, in the user's words.
std::string FailureReason(png::Decoded failure, const Header& header) {
  switch (failure) {
    case png::Decoded::kTooShort:
      return "the image data ends before the picture does";
    case png::Decoded::kTooLong:
      return "the image data holds more than the " + std::to_string(header.width) + " x " +
             std::to_string(header.height) + " pixels need";
    case png::Decoded::kBadChecksum:
      return "zlib checksum (Adler-32) mismatch";
    case png::Decoded::kBadFilter:
      return "unknown filter type in a row";
    default:
      return "zlib data is corrupt";
  }
}

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> file) {
  return file.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), file.begin());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> PngDeclaredSize(
    std::span<const std::uint8_t> file) {
  constexpr std::size_t kHeaderEnd = 8 + 8 + 13;
  if (!LooksLikePng(file) || file.size() < kHeaderEnd) return std::nullopt;
  const std::uint8_t* chunk = file.data() + kSignature.size();
  if (LoadBigU32(chunk) != 13 ||
      std::string_view(reinterpret_cast<const char*>(chunk + 4), 4) != "IHDR") {
    return std::nullopt;
  }
  return std::pair(LoadBigU32(chunk + 8), LoadBigU32(chunk + 12));
}

std::optional<PngRowsToFinish> DecodePngUnfinished(std::span<const std::uint8_t> file,
                                                   std::string_view name, Bitmap& out) {
  if (!LooksLikePng(file)) Refuse(name, "bad signature");
  const Gathered found = Walk(file, name);
  const std::uint64_t needed = png::FilteredSize(found.header);
  if (needed > found.dataBytes * kMaxInflateRatio + kInflateSlack) {
    Refuse(name, "the image data is too short for " + std::to_string(found.header.width) + " x " +
                     std::to_string(found.header.height) + " pixels");
  }
  if (found.dataBytes > static_cast<std::uint64_t>(INT_MAX) ||
      needed > static_cast<std::uint64_t>(INT_MAX)) {
    Refuse(name, "picture too large to decode");
  }
  const bool leftFiltered = IsCommonForm(found) && !RowsStreamed(found);
  const png::Decoded decoded = DecodePicture(found, out, !leftFiltered);
  if (decoded != png::Decoded::kDone) Refuse(name, FailureReason(decoded, found.header));
  if (!leftFiltered) return std::nullopt;
  return PngRowsToFinish{found.header.width, found.header.height, BytesPerPixel(found.header),
                         std::string(name)};
}

void FinishPngRows(const PngRowsToFinish& rows, Bitmap& out) {
  const png::Decoded decoded =
      png::UnfilterTrueColor(rows.width, rows.height, rows.bytesPerPixel, out);
  if (decoded != png::Decoded::kDone) {
    Refuse(rows.name, FailureReason(decoded, Header{}));
  }
}

void DecodePng(std::span<const std::uint8_t> file, std::string_view name, Bitmap& out) {
  if (const std::optional<PngRowsToFinish> rows = DecodePngUnfinished(file, name, out)) {
    FinishPngRows(*rows, out);
  }
}

}  // namespace orvane
