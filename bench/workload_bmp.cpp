/*
 * Turns a frame of palette indices into a complete BMP file held in memory. The encoders share one
 * order: work out the pixel data's size, write the headers, append the palette or masks if the
 * form has them, then append the rows from the frame's bottom row to its top. The headers store
 * sizes and offsets before the data exists, so the uncompressed forms compute the size from the
 * stride, while the RLE form encodes into a separate buffer first.
 */
#include "bench/workload_bmp.h"

#include <cstddef>

namespace orvane::bench {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kBitFields = 3;

// Low byte first, as BMP needs on any host; bits above the sixteenth are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct HeaderFields {
  std::uint32_t bitsPerPixel;
  std::uint32_t compression;
  // Must equal what the caller appends before the pixels, since the pixel offset is computed from
  // it: 1024 for 256 palette entries of 4 bytes, 12 for three masks.
  std::uint32_t extraBytes;  // palette or masks between the info header and the pixels
  std::uint32_t imageBytes;
  std::uint32_t colorsUsed;
};

// File header and info header; the caller appends the palette or masks, then the pixels.
std::vector<std::uint8_t> Headers(const IndexedFrame& frame, const HeaderFields& fields) {
  std::vector<std::uint8_t> out;
  const std::uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + fields.extraBytes;
  out.reserve(pixelOffset + fields.imageBytes);
  out.push_back('B');
  out.push_back('M');
  // The size of the whole file. A 160 x 160 frame at 24 bits has 76800 image bytes at offset 54,
  // so 76854 is written.
  Put32(out, pixelOffset + fields.imageBytes);
  Put32(out, 0);
  Put32(out, pixelOffset);
  Put32(out, kInfoHeaderSize);
  Put32(out, frame.width);
  // A positive height declares the rows bottom-up, which is the order FileRow delivers; change
  // both together or the picture turns upside down.
  Put32(out, frame.height);
  Put16(out, 1);
  Put16(out, fields.bitsPerPixel);
  Put32(out, fields.compression);
  Put32(out, fields.imageBytes);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, fields.colorsUsed);
  Put32(out, 0);
  return out;
}

// Colors keep red in the lowest byte, while BMP palette entries start with blue, hence the
// reversed shifts.
void PutPalette(std::vector<std::uint8_t>& out, const Colors& colors) {
  for (const std::uint32_t c : colors) {
    out.push_back(static_cast<std::uint8_t>(c >> 16));  // blue
    out.push_back(static_cast<std::uint8_t>(c >> 8));   // green
    out.push_back(static_cast<std::uint8_t>(c));        // red
    out.push_back(0);
  }
}

// Maps file row 0 to the frame's last row: at height 160, file row 0 reads row 159. fileRow must
// be below the height, or the unsigned subtraction wraps.
const std::uint8_t* FileRow(const IndexedFrame& frame, std::uint32_t fileRow) {
  return frame.indices.data() + std::size_t{frame.height - 1 - fileRow} * frame.width;
}

// Bytes per row, rounded up to a multiple of 4. Five pixels at 24 bits are 120 bits: (120 + 31) /
// 32 * 4 = 16, so 15 bytes of pixels and 1 of padding.
std::uint32_t Stride(std::uint32_t width, std::uint32_t bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// One row of RLE8 commands (without the end-of-line).
void EncodeRleRow(const std::uint8_t* row, std::uint32_t width, std::vector<std::uint8_t>& out) {
  std::uint32_t x = 0;
  while (x < width) {
    // Counts are stored in one byte, so a longer run is split at 255.
    std::uint32_t same = 1;
    while (x + same < width && same < 255 && row[x + same] == row[x]) ++same;
    if (same >= 2) {
      out.push_back(static_cast<std::uint8_t>(same));
      out.push_back(row[x]);
      x += same;
      continue;
    }
    // A literal stretch ends where two equal indices begin.
    std::uint32_t literal = 1;
    while (x + literal < width && literal < 255 &&
           !(x + literal + 1 < width && row[x + literal] == row[x + literal + 1])) {
      ++literal;
    }
    // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so a
    // short stretch is written as runs of one. The row 1 2 3 3 becomes 1 1, 1 2, 2 3.
    if (literal < 3) {  // absolute runs must hold at least 3 values
      for (std::uint32_t i = 0; i < literal; ++i) {
        out.push_back(1);
        out.push_back(row[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(literal));
      out.insert(out.end(), row + x, row + x + literal);
      // Absolute runs are padded to an even length, and the count leaves the padding out: 1 2 3 4
      // 4 becomes 0 3 1 2 3 0, then 2 4.
      if (literal % 2 != 0) out.push_back(0);
    }
    x += literal;
  }
}

}  // namespace

std::vector<std::uint8_t> Bmp24(const IndexedFrame& frame, const Colors& colors) {
  const std::uint32_t stride = Stride(frame.width, 24);
  std::vector<std::uint8_t> out = Headers(frame, {24, kRgb, 0, stride * frame.height, 0});
  for (std::uint32_t fileRow = 0; fileRow < frame.height; ++fileRow) {
    const std::uint8_t* row = FileRow(frame, fileRow);
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const std::uint32_t c = colors[row[x]];
      out.push_back(static_cast<std::uint8_t>(c >> 16));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
      out.push_back(static_cast<std::uint8_t>(c));
    }
    out.resize(out.size() + (stride - frame.width * 3), 0);
  }
  return out;
}

std::vector<std::uint8_t> Bmp8(const IndexedFrame& frame, const Colors& colors) {
  const std::uint32_t stride = Stride(frame.width, 8);
  std::vector<std::uint8_t> out = Headers(frame, {8, kRgb, 1024, stride * frame.height, 256});
  PutPalette(out, colors);
  for (std::uint32_t fileRow = 0; fileRow < frame.height; ++fileRow) {
    const std::uint8_t* row = FileRow(frame, fileRow);
    out.insert(out.end(), row, row + frame.width);
    out.resize(out.size() + (stride - frame.width), 0);
  }
  return out;
}

std::vector<std::uint8_t> BmpRle8(const IndexedFrame& frame, const Colors& colors) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t fileRow = 0; fileRow < frame.height; ++fileRow) {
    EncodeRleRow(FileRow(frame, fileRow), frame.width, data);
    const bool last = fileRow + 1 == frame.height;
    data.push_back(0);
    data.push_back(last ? 1 : 0);  // end of bitmap after the last row, else end of line
  }
  std::vector<std::uint8_t> out =
      Headers(frame, {8, kRle8, 1024, static_cast<std::uint32_t>(data.size()), 256});
  PutPalette(out, colors);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> Bmp16BitFields(const IndexedFrame& frame, const Colors& colors) {
  const std::uint32_t stride = Stride(frame.width, 16);
  std::vector<std::uint8_t> out = Headers(frame, {16, kBitFields, 12, stride * frame.height, 0});
  Put32(out, 0xF800);  // red
  Put32(out, 0x07E0);  // green
  Put32(out, 0x001F);  // blue
  for (std::uint32_t fileRow = 0; fileRow < frame.height; ++fileRow) {
    const std::uint8_t* row = FileRow(frame, fileRow);
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const std::uint32_t c = colors[row[x]];
      const std::uint32_t r = c & 0xFF;
      const std::uint32_t g = (c >> 8) & 0xFF;
      const std::uint32_t b = (c >> 16) & 0xFF;
      // Keeps the top 5, 6 and 5 bits, matching the masks above. Red 255, green 128, blue 8 gives
      // 0xF800 | 0x0400 | 0x0001 = 0xFC01.
      Put16(out, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
    out.resize(out.size() + (stride - frame.width * 2), 0);
  }
  return out;
}

}  // namespace orvane::bench
