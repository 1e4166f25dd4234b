/*
 * Builds PNG files from raw samples, along with the zlib streams they need, without a compression
 * library. EncodePng runs the whole path: FilteredRows packs and filters the samples, StoredZlib
 * wraps them, PngChunks lists the chunks and AssemblePng adds signature, lengths and checksums. A
 * test can stop between the last two steps to alter, split or drop chunks. RepeatedByteZlib stands
 * apart and makes a small stream that inflates to a very long run of one byte.
 */
#include "tests/support/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace orvane::testing {

namespace {

void PutBigU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One byte of the reflected CRC-32, bit by bit. The caller supplies the initial all-ones value and
// the final inversion, as PngCrc does.
std::uint32_t UpdateCrc(std::uint32_t crc, std::uint8_t byte) {
  crc ^= byte;
  for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  return crc;
}

// One row of samples packed at the picture's bit depth, MSB first.
std::vector<std::uint8_t> PackRow(const PngPicture& p, const std::vector<std::uint16_t>& row) {
  std::vector<std::uint8_t> out;
  if (p.bitDepth == 16) {
    for (const std::uint16_t s : row) {
      out.push_back(static_cast<std::uint8_t>(s >> 8));
      out.push_back(static_cast<std::uint8_t>(s));
    }
    return out;
  }
  if (p.bitDepth == 8) {
    for (const std::uint16_t s : row) out.push_back(static_cast<std::uint8_t>(s));
    return out;
  }
  int used = 0;
  std::uint8_t byte = 0;
  for (const std::uint16_t s : row) {
    // Puts each sample below those already in the byte: at 2 bits, samples 1, 2, 3 become 0x40,
    // 0x20 and 0x0C, together 0x6C. A sample must fit the bit depth, or its high bits run into its
    // neighbours.
    byte = static_cast<std::uint8_t>(byte | (s << (8 - p.bitDepth - used)));
    used += p.bitDepth;
    if (used == 8) {
      out.push_back(byte);
      byte = 0;
      used = 0;
    }
  }
  // A row ends on a byte boundary, the unused low bits staying zero.
  if (used > 0) out.push_back(byte);
  return out;
}

// The reference Paeth predictor: the one of a (left), b (above), c (above left) nearest to
// a + b - c, ties going to a, then b.
int PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  // The order of the comparisons settles the ties. For a = 50, b = 60, c = 55 the estimate is 55,
  // so c is returned.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Appends the filter type and the row filtered with it. `prior` is the row above (zeros for a
// pass's first row); `bpp` the bytes a pixel takes, at least 1.
void AppendFiltered(int filter, const std::vector<std::uint8_t>& row,
                    const std::vector<std::uint8_t>& prior, std::size_t bpp,
                    std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(filter));
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Predictions come from the unfiltered bytes, which a decoder has already restored when it
    // reaches this one. Left of the first pixel there is nothing, which counts as 0.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    int prediction = 0;
    switch (filter) {
      case 1:
        prediction = a;
        break;
      case 2:
        prediction = b;
        break;
      case 3:
        prediction = (a + b) / 2;
        break;
      case 4:
        prediction = PaethPredictor(a, b, c);
        break;
      default:
        break;  // None, and types above 4 written over the raw bytes
    }
    // The difference wraps modulo 256: 5 with a prediction of 10 is stored as 251, and adding 10
    // gives 5 again.
    out.push_back(static_cast<std::uint8_t>(row[i] - prediction));
  }
}

// The filtered rows: the whole picture, or the seven Adam7 passes.
std::vector<std::uint8_t> FilteredRows(const PngPicture& p) {
  const std::size_t channels = static_cast<std::size_t>(PngChannels(p.colorType));
  const std::size_t bitsPerPixel = channels * static_cast<std::size_t>(p.bitDepth);
  // Filters work on bytes, so pixels smaller than a byte use a distance of 1: 1-bit grey gives 1,
  // 16-bit RGBA gives 8.
  const std::size_t bpp = std::max<std::size_t>(1, bitsPerPixel / 8);
  // Each entry holds first column, first row, column step and row step. The plain picture is a
  // single pass that takes every pixel.
  static constexpr std::uint32_t kPlain[1][4] = {{0, 0, 1, 1}};
  static constexpr std::uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                 {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                 {0, 1, 1, 2}};
  std::vector<std::uint8_t> out;
  std::size_t rowsWritten = 0;
  const auto pass = [&](const std::uint32_t(&step)[4]) {
    // In a picture 4 pixels wide the second pass, starting at column 4, is empty. Without this
    // return it would still emit a filter byte for each of its rows.
    if (step[0] >= p.width) return;  // a pass without columns has no rows either
    std::vector<std::uint8_t> prior;
    for (std::uint32_t y = step[1]; y < p.height; y += step[3]) {
      std::vector<std::uint16_t> row;
      for (std::uint32_t x = step[0]; x < p.width; x += step[2]) {
        // Samples lie row by row with their channels side by side, so the picture must hold width
        // * height * channels of them.
        const std::size_t at = (std::size_t{y} * p.width + x) * channels;
        row.insert(row.end(), p.samples.begin() + static_cast<std::ptrdiff_t>(at),
                   p.samples.begin() + static_cast<std::ptrdiff_t>(at + channels));
      }
      const std::vector<std::uint8_t> packed = PackRow(p, row);
      // Gives a pass's first row its zeros; later rows of the pass have the same length, so
      // nothing changes.
      prior.resize(packed.size(), 0);
      // The filter list repeats, and the row count runs on across passes: with filters 0 and 4,
      // rows alternate over the whole stream instead of restarting at each pass.
      const int filter = p.rowFilters.empty() ? 0 : p.rowFilters[rowsWritten % p.rowFilters.size()];
      AppendFiltered(filter, packed, prior, bpp, out);
      prior = packed;
      ++rowsWritten;
    }
  };
  if (p.interlaced) {
    for (const auto& step : kAdam7) pass(step);
  } else {
    pass(kPlain[0]);
  }
  return out;
}

}  // namespace

// Wraps the bytes in zlib format without compressing them: a 2-byte header, stored deflate blocks
// and an Adler-32 checksum.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  // The body runs at least once, so empty input still gets the final block a stream needs. A
  // block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465.
  do {
    const std::size_t size = std::min<std::size_t>(65535, bytes.size() - at);
    const bool last = at + size == bytes.size();
    // The last-block bit and two zero bits for the stored type; the rest of the byte is padding,
    // as a stored length starts on a byte boundary.
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    // The length is repeated with its bits inverted, which lets a decoder check it.
    out.push_back(static_cast<std::uint8_t>(~size));
    out.push_back(static_cast<std::uint8_t>(~size >> 8));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < bytes.size());
  // Adler-32: a is 1 plus the sum of the bytes, b the sum of all values a takes. The single byte
  // 97 gives 98 for both. It is stored high byte first, unlike the block lengths.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigU32(out, (b << 16) | a);
  return out;
}

namespace {

// Deflate's bit order: fields from the low bit up; Huffman codes from their top bit.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // Pads a partly filled byte with zero bits. With nothing pending it adds nothing, so calling it
  // on a byte boundary is harmless.
  void Flush() {
    if (used_ > 0) out_.push_back(pending_);
    used_ = 0;
    pending_ = 0;
  }

 private:
  void Bit(std::uint32_t bit) {
    // Fills the byte from its lowest bit, so the block header below, a 1 and then a 2-bit 1,
    // begins the first byte as binary 011.
    pending_ = static_cast<std::uint8_t>(pending_ | (bit << used_));
    if (++used_ == 8) Flush();
  }
  std::vector<std::uint8_t>& out_;
  std::uint8_t pending_ = 0;
  int used_ = 0;
};

}  // namespace

// Needs a count of at least 1, and a byte of at most 143, because only those literals have the
// 8-bit code 0x30 + byte.
std::vector<std::uint8_t> RepeatedByteZlib(std::uint8_t byte, std::uint64_t count) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  BitWriter bits(out);
  bits.Bits(1, 1);  // the last block
  bits.Bits(1, 2);  // fixed Huffman codes
  const auto literal = [&] { bits.Code(0x30 + byte, 8); };
  // The matches copy from distance 1, so one real byte must come first. A count of 600 becomes
  // this literal, two matches of 258 and 83 more literals.
  literal();
  std::uint64_t left = count - 1;
  for (; left >= 258; left -= 258) {
    bits.Code(0xC5, 8);  // length 258 (code 285)
    bits.Code(0, 5);     // distance 1
  }
  for (; left > 0; --left) literal();
  bits.Code(0, 7);  // end of block (code 256)
  bits.Flush();
  constexpr std::uint64_t kModulus = 65521;
  // The checksum is computed in closed form, so the work does not include a step per byte.
  // Reducing the factors first keeps the products within 64 bits; in the triangle the even factor
  // is halved before reduction, since halving a remainder would give a wrong result.
  const std::uint64_t n = count % kModulus;
  const std::uint64_t low = (1 + n * byte) % kModulus;
  // The sum of the running sums 1 + i * byte for i = 1..count.
  const std::uint64_t triangle =
      (count % 2 == 0 ? (count / 2 % kModulus) * ((count + 1) % kModulus)
                      : (count % kModulus) * ((count + 1) / 2 % kModulus)) %
      kModulus;
  // For 3 bytes of value 2 the running sums are 3, 5 and 7. The formula agrees: low is 7, the
  // triangle 6, and high 3 + 6 * 2 = 15.
  const std::uint64_t high = (n + triangle * byte) % kModulus;
  PutBigU32(out, static_cast<std::uint32_t>((high << 16) | low));
  return out;
}

int PngChannels(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    // Grey has one sample and a palette picture one index; unknown types also count as 1, so a
    // test can write them.
    default:
      return 1;
  }
}

// Covers the type and the data but not the length field.
std::uint32_t PngCrc(const std::string& type, const std::vector<std::uint8_t>& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : type) crc = UpdateCrc(crc, static_cast<std::uint8_t>(c));
  for (const std::uint8_t byte : data) crc = UpdateCrc(crc, byte);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<PngChunk> PngChunks(const PngPicture& picture) {
  std::vector<std::uint8_t> header;
  PutBigU32(header, picture.width);
  PutBigU32(header, picture.height);
  header.push_back(static_cast<std::uint8_t>(picture.bitDepth));
  header.push_back(static_cast<std::uint8_t>(picture.colorType));
  // Compression and filter method, both 0, then the interlace flag, completing the 13 header
  // bytes.
  header.insert(header.end(), {0, 0, static_cast<std::uint8_t>(picture.interlaced ? 1 : 0)});
  std::vector<PngChunk> chunks{{"IHDR", header}};
  // Palette, then transparency, then image data is the order PNG demands.
  if (!picture.palette.empty()) chunks.push_back({"PLTE", picture.palette});
  if (!picture.transparency.empty()) chunks.push_back({"tRNS", picture.transparency});
  chunks.push_back({"IDAT", StoredZlib(FilteredRows(picture))});
  chunks.push_back({"IEND", {}});
  return chunks;
}

// Replaces the first IDAT by pieces of at most `size` bytes, which must be above 0 for the loop to
// advance: 10 bytes at size 4 give 4, 4 and 2. Without an IDAT nothing changes.
void SplitIdat(std::vector<PngChunk>& chunks, std::size_t size) {
  const auto idat = std::find_if(chunks.begin(), chunks.end(),
                                 [](const PngChunk& c) { return c.type == "IDAT"; });
  if (idat == chunks.end()) return;
  // Copied because the erase destroys the chunk; inserting may also move the list, so `at` is
  // renewed from each insert and stepped past the new piece.
  const std::vector<std::uint8_t> data = idat->data;
  auto at = chunks.erase(idat);
  for (std::size_t from = 0; from < data.size(); from += size) {
    const std::size_t end = std::min(data.size(), from + size);
    at = chunks.insert(at, {"IDAT",
                            {data.begin() + static_cast<std::ptrdiff_t>(from),
                             data.begin() + static_cast<std::ptrdiff_t>(end)}}) +
         1;
  }
}

std::vector<std::uint8_t> AssemblePng(const std::vector<PngChunk>& chunks) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const PngChunk& chunk : chunks) {
    PutBigU32(out, static_cast<std::uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // Computed from the chunk as it is now, so chunks altered after PngChunks still get a matching
    // checksum.
    PutBigU32(out, PngCrc(chunk.type, chunk.data));
  }
  return out;
}

std::vector<std::uint8_t> EncodePng(const PngPicture& picture) {
  return AssemblePng(PngChunks(picture));
}

}  // namespace orvane::testing
