// The BMP reader and writer: the BMP suite against its reference pictures, hand-made files for
// the cases the suite does not show, and the writer's output read back.

#include "image/bitmap.h"
#include "image/bmp_reader.h"
#include "image/bmp_writer.h"
#include "image/image_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs `decode` and checks that it refuses with exactly "<name>: not a valid bitmap (<reason>)",
// where the reason contains `reasonPart`.
template <typename Decode>
void ExpectRefused(Decode decode, const std::string& name, const std::string& reasonPart) {
  // A different exception type is not caught here, so it leaves the function and GoogleTest
  // reports it as a failure of the running test.
  try {
    decode();
    ADD_FAILURE() << "decoded, expected a refusal mentioning \"" << reasonPart << "\"";
  } catch (const BitmapError& error) {
    const std::string text = error.what();
    const std::string prefix = name + ": not a valid bitmap (";
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the prefix.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(text.back(), ')') << text;
    EXPECT_NE(text.find(reasonPart), std::string::npos) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// The BMP suite.

struct ManifestRow {
  std::string file;  // empty: the suite is missing
  // "decode" demands a picture and a reference to compare it with; "no-crash" accepts a picture or
  // a refusal and skips the comparison. With any other text both results pass too, but a decoded
  // picture is compared when there is a reference.
  std::string expect;
  // A picture file relative to the suite's folder; "-" or nothing means there is none.
  std::string reference;
  // Allowed difference per channel, in five-bit steps.
  int tolerance = 0;
};
// GoogleTest finds this by argument-dependent lookup and prints the file's name for a parameter
// instead of its raw bytes.
void PrintTo(const ManifestRow& row, std::ostream* os) {
  *os << (row.file.empty() ? "(no suite)" : row.file);
}

// Runs while GoogleTest registers the tests, before any test body. A missing suite therefore gives
// one row with an empty file name, so that one test still exists to skip or to fail.
std::vector<ManifestRow> ReadManifest() {
  const std::optional<fs::path> dir = testing::BmpSuiteDir();
  if (!dir) return {ManifestRow{}};
  std::ifstream in(*dir / "MANIFEST.tsv");
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestRow row;
    std::string tolerance;
    std::getline(fields, row.file, '\t');
    std::getline(fields, row.expect, '\t');
    std::getline(fields, row.reference, '\t');
    std::getline(fields, tolerance, '\t');
    // Every text but "1", a missing column included, demands an exact match at five bits.
    row.tolerance = tolerance == "1" ? 1 : 0;
    // A blank line must not become a row, as an empty file name is the mark for a missing suite.
    if (!row.file.empty()) rows.push_back(row);
  }
  return rows;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so "a-b.bmp" becomes "a_b_bmp". Two files that differ in punctuation alone would clash.
std::string TestNameOf(const ::testing::TestParamInfo<ManifestRow>& info) {
  std::string name = info.param.file.empty() ? "SuiteMissing" : info.param.file;
  for (char& c : name) {
    // The cast matters where char is signed: isalnum is undefined for negative values other than
    // EOF.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A binary PPM (P6, maxval 255) as a Bitmap.
Bitmap ReadPpm(const fs::path& path) {
  const Bytes bytes = testing::ReadFileBytes(path);
  std::size_t at = 0;
  // A comment is skipped up to its newline, which the next turn of the loop then takes as ordinary
  // white space.
  auto skipSpaceAndComments = [&] {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
  };
  // Reads a decimal number and leaves the position just behind its last digit. Without a digit the
  // result is 0.
  auto number = [&] {
    skipSpaceAndComments();
    std::uint32_t value = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
    throw std::runtime_error("not a P6 file");
  }
  // Behind the two signature bytes. From here the order of the calls is the order of the header:
  // width, height, maxval.
  at = 2;
  Bitmap picture;
  const std::uint32_t width = number();
  const std::uint32_t height = number();
  if (number() != 255) throw std::runtime_error("unexpected PPM maxval");
  ++at;  // the single white space before the samples
  // The product is computed in size_t, because width and height multiplied as 32-bit values could
  // wrap and pass for a small picture.
  if (bytes.size() - at < std::size_t{width} * height * 3) throw std::runtime_error("short PPM");
  picture.Resize(width, height);
  for (std::uint32_t& pixel : picture.pixels) {
    // Samples are stored red, green, blue, and a pixel keeps red in its lowest byte: 0x10, 0x20,
    // 0x30 becomes 0x302010.
    pixel = bytes[at] | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16);
    at += 3;
  }
  return picture;
}

// Compares at five bits per channel; a channel may differ by `tolerance` steps.
void ExpectSamePicture(const Bitmap& actual, const Bitmap& expected, int tolerance) {
  // A size mismatch has to end the comparison here, since the loops below index both pictures with
  // the sizes of the first.
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  // Counts all differing channels, not just those written out: the increment runs on each
  // mismatch, while the limit of five holds back the messages. The final check then shows the full
  // count.
  int reported = 0;
  for (std::uint32_t y = 0; y < actual.height; ++y) {
    for (std::uint32_t x = 0; x < actual.width; ++x) {
      for (int shift : {0, 8, 16}) {
        // Dropping the three low bits makes different widenings of one five-bit value equal: 0xF8
        // and 0xFF both give 31.
        const int a = static_cast<int>((actual.At(x, y) >> shift) & 0xFF) >> 3;
        const int e = static_cast<int>((expected.At(x, y) >> shift) & 0xFF) >> 3;
        if (std::abs(a - e) > tolerance && reported++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel at bit " << shift << ": got "
                        << a << ", want " << e << " (five-bit values)";
        }
      }
    }
  }
  EXPECT_EQ(reported, 0) << "pixels differ";
}

class BmpSuiteTest : public ::testing::TestWithParam<ManifestRow> {};

// A row passes by a refusal in the right form or by a picture that matches, depending on what the
// manifest expects. Exceptions other than BitmapError fail for every row.
TEST_P(BmpSuiteTest, DecodesOrRefusesAsListed) {
  const ManifestRow& row = GetParam();
  if (row.file.empty()) {
    testing::BmpSuiteDir();  // fails this test instead when the suite is required
    GTEST_SKIP() << "the BMP suite is missing (set ORVANE_BMPSUITE to its folder)";
  }
  const fs::path dir = *testing::BmpSuiteDir();
  const std::string name = (dir / row.file).string();
  const Bytes file = testing::ReadFileBytes(dir / row.file);
  const bool hasReference = row.reference != "-" && !row.reference.empty();

  Bitmap decoded;
  try {
    DecodeBmp(file, name, decoded);
  } catch (const BitmapError& error) {
    // Here a refusal is wrong just for rows marked "decode"; for the others the form of the
    // message is still checked.
    EXPECT_NE(row.expect, "decode") << "refused a file that must decode: " << error.what();
    EXPECT_EQ(std::string(error.what()).rfind(name + ": not a valid bitmap (", 0), 0u)
        << error.what();
    return;
  } catch (const std::exception& error) {
    FAIL() << "threw something other than BitmapError: " << error.what();
  }
  if (row.expect == "decode") {
    // Without this, a "decode" row lacking a reference would pass with its picture never compared.
    ASSERT_TRUE(hasReference) << "manifest row without reference";
  }
  if (row.expect == "no-crash" || !hasReference) return;
  ExpectSamePicture(decoded, ReadPpm(dir / row.reference), row.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Manifest, BmpSuiteTest, ::testing::ValuesIn(ReadManifest()), TestNameOf);

// ---------------------------------------------------------------------------------------------
// Hand-made files.

// A BMP file with a 40-byte info header (or `HeaderSize` bytes, zero beyond the first 40),
// described field by field. Pixel data is given as stored. Defaults: 24 bits, no compression,
// no palette, colours used = the palette's size, pixel data right after the palette.
class BmpFile {
 public:
  // The height is signed as in the file: a negative one declares rows stored from the top down.
  BmpFile(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  // Like the other setters, this stores the value unchecked and returns the object for chaining,
  // so that contradictory or unsupported headers can be built on purpose.
  BmpFile& Bits(std::uint16_t bitCount) {
    bitCount_ = bitCount;
    return *this;
  }
  BmpFile& Compression(std::uint32_t compression) {
    compression_ = compression;
    return *this;
  }
  // Colours are given as 0x00BBGGRR, like bitmap pixels; Build turns them into the file's byte
  // order.
  BmpFile& Palette(std::vector<std::uint32_t> colors) {
    palette_ = std::move(colors);
    return *this;
  }
  // The bytes go into the file untouched, so the caller supplies row padding and the bottom-up
  // order.
  BmpFile& Pixels(Bytes pixels) {
    pixels_ = std::move(pixels);
    return *this;
  }
  BmpFile& ColorsUsed(std::uint32_t count) {
    colorsUsed_ = count;
    return *this;
  }
  // An explicit 0 differs from not calling this at all: 0 is written to the file, while an unset
  // offset is computed by Build.
  BmpFile& DataOffset(std::uint32_t offset) {
    dataOffset_ = offset;
    return *this;
  }
  BmpFile& Masks(std::vector<std::uint32_t> masks) {
    masks_ = std::move(masks);
    return *this;
  }
  // Build writes fields at fixed offsets up to byte 49, so a size of 40 or more keeps them within
  // the headers.
  BmpFile& HeaderSize(std::uint32_t size) {
    headerSize_ = size;
    return *this;
  }

  // Lays out the 14-byte file header, info header, masks, palette and pixels in that order. With
  // the 40-byte header, no masks and four palette colours, the palette starts at 54 and the pixels
  // at 70.
  Bytes Build() const {
    const std::size_t paletteStart = 14 + headerSize_ + 4 * masks_.size();
    const std::size_t paletteEnd = paletteStart + 4 * palette_.size();
    // Zero filling covers the header fields not set below, and the part of a longer header behind
    // its first 40 bytes.
    Bytes bytes(paletteEnd, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutU32(bytes, 2, static_cast<std::uint32_t>(paletteEnd + pixels_.size()));
    PutU32(bytes, 10, dataOffset_.value_or(static_cast<std::uint32_t>(paletteEnd)));
    PutU32(bytes, 14, headerSize_);
    // The conversion keeps the two's complement bits, so -2 is stored as 0xFFFFFFFE and reads back
    // as -2.
    PutU32(bytes, 18, static_cast<std::uint32_t>(width_));
    PutU32(bytes, 22, static_cast<std::uint32_t>(height_));
    bytes[26] = 1;  // planes
    bytes[28] = static_cast<std::uint8_t>(bitCount_);
    bytes[29] = static_cast<std::uint8_t>(bitCount_ >> 8);
    PutU32(bytes, 30, compression_);
    PutU32(bytes, 46, colorsUsed_.value_or(static_cast<std::uint32_t>(palette_.size())));
    // Masks sit between header and palette. The position runs on from one loop to the next, so the
    // loops must keep this order.
    std::size_t at = 14 + headerSize_;
    for (std::uint32_t mask : masks_) {
      PutU32(bytes, at, mask);
      at += 4;
    }
    // A palette entry is stored as blue, green, red and a zero byte: kRed, 0x0000FF, becomes 0, 0,
    // 0xFF, 0.
    for (std::uint32_t color : palette_) {
      bytes[at++] = static_cast<std::uint8_t>(color >> 16);
      bytes[at++] = static_cast<std::uint8_t>(color >> 8);
      bytes[at++] = static_cast<std::uint8_t>(color);
      bytes[at++] = 0;
    }
    bytes.insert(bytes.end(), pixels_.begin(), pixels_.end());
    return bytes;
  }

 private:
  // Writes the lowest byte first, as BMP files require. The four bytes must already exist, as the
  // vector is not grown.
  static void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  std::int32_t width_;
  std::int32_t height_;
  std::uint16_t bitCount_ = 24;
  std::uint32_t compression_ = 0;
  std::vector<std::uint32_t> palette_;
  Bytes pixels_;
  std::optional<std::uint32_t> colorsUsed_;
  std::optional<std::uint32_t> dataOffset_;
  std::vector<std::uint32_t> masks_;
  std::uint32_t headerSize_ = 40;
};

constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;
// Values of the header's compression field.
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kJpeg = 4;
// The position is the index used in pixel data: 0 grey to 3 blue. Grey at index 0 lets a test tell
// a pixel of colour 0 from a black one.
const std::vector<std::uint32_t> kPalette = {kGrey, kRed, kGreen, kBlue};  // keys "krgb"

// Rows of key characters ("krgb" as in kPalette; '.' black, 'W' white) as a Bitmap.
Bitmap Picture(std::initializer_list<std::string_view> rows) {
  return testing::BitmapFromRows(rows, "krgb", {kGrey, kRed, kGreen, kBlue});
}

// An RLE picture of `width` x `height` with kPalette and the given data.
BmpFile Rle(std::uint32_t compression, std::int32_t width, std::int32_t height, Bytes data) {
  // Returned by value so that a case can still alter it: a later Bits(4) replaces the 8 set here
  // and gives an RLE8 file with the wrong depth.
  BmpFile file(width, height);
  file.Bits(compression == kRle8 ? 8 : 4)
      .Compression(compression)
      .Palette(kPalette)
      .Pixels(std::move(data));
  return file;
}

struct DecodeCase {
  const char* name;
  Bytes file;
  Bitmap expected;
};
// The fixtures are instantiated without a name function, so their test names are just numbers;
// this prints the case's name beside them.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeFixtureTest : public ::testing::TestWithParam<DecodeCase> {};

// Compares all 24 bits of each pixel, unlike the suite's five per channel, so the widening of
// short channels is pinned down too.
TEST_P(DecodeFixtureTest, GivesThePicture) {
  Bitmap decoded;
  DecodeBmp(GetParam().file, "/x/fixture.bmp", decoded);
  ASSERT_EQ(decoded.width, GetParam().expected.width);
  ASSERT_EQ(decoded.height, GetParam().expected.height);
  EXPECT_EQ(decoded.pixels, GetParam().expected.pixels);
}

// 24-bit rows of three pixels: red, green, blue on top; blue, black, white below.
const Bytes kRgb24BottomUp = {
    0xFF, 0, 0,    0, 0,    0, 0xFF, 0xFF, 0xFF, 0, 0, 0,  // bottom row, 3 pad bytes
    0,    0, 0xFF, 0, 0xFF, 0, 0xFF, 0,    0,    9, 9, 9};

// Stored rows run bottom-up, so the data begins with the last row of the expected picture. In
// OneBitOddWidth, 0b10000000 and the top two bits of 0b01111111 give "rkkkkkkkkr"; the remaining
// bits and two 0xFF bytes are padding that must not show. In Rle8EarlyEndOfLine one blue pixel is
// followed by an end of line, so the other two take palette colour 0, grey.
// RleWithoutEndMarkOnceEveryRowIsDone fills its single row of two pixels, which is what makes the
// absent mark acceptable.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeFixtureTest,
    ::testing::Values(
        DecodeCase{"WidthZeroIsEmpty", BmpFile(0, 3).Build(), Picture({"", "", ""})},
        DecodeCase{"HeightZeroIsEmpty", BmpFile(7, 0).Build(), testing::MakeBitmap(7, 0)},
        DecodeCase{"Rgb24BottomUpRowsArePadded", BmpFile(3, 2).Pixels(kRgb24BottomUp).Build(),
                   Picture({"rgb", "b.W"})},
        DecodeCase{"Rgb24TopDown", BmpFile(3, -2).Pixels(kRgb24BottomUp).Build(),
                   Picture({"b.W", "rgb"})},
        DecodeCase{"OneBitOddWidth",
                   BmpFile(10, 2)
                       .Bits(1)
                       .Palette({kGrey, kRed})
                       .Pixels({0b10000000, 0b01111111, 0xFF, 0xFF, 0b01010101, 0b10000000, 0, 0})
                       .Build(),
                   Picture({"krkrkrkrrk", "rkkkkkkkkr"})},
        DecodeCase{"FourBitOddWidth",
                   BmpFile(3, 1).Bits(4).Palette(kPalette).Pixels({0x12, 0x3F, 0, 0}).Build(),
                   Picture({"rgb"})},
        DecodeCase{"IndexBeyondPaletteIsBlack",
                   BmpFile(3, 1).Bits(8).Palette({kGrey, kRed}).Pixels({1, 2, 255, 0}).Build(),
                   Picture({"r.."})},
        DecodeCase{
            "ZeroDataOffsetMeansRightAfterPalette",
            BmpFile(2, 1).Bits(8).Palette(kPalette).Pixels({3, 2, 0, 0}).DataOffset(0).Build(),
            Picture({"bg"})},
        DecodeCase{
            "BitFields565",
            BmpFile(2, 1)
                .Bits(16)
                .Compression(kBitFields)
                .Masks({0xF800, 0x07E0, 0x001F})
                .Pixels({0xE0, 0x07, 0x1F, 0xF8})
                .Build(),
            testing::BitmapFromRows({"gm"}, "gm", {0x00FC00, 0xF800F8})},  // top bits, low bits 0
        DecodeCase{"Rle8RunsDeltaLiteralAndEarlyEnds",
                   Rle(kRle8, 4, 3,
                       {2, 1,              // bottom row: two red
                        0, 2, 1, 1,        // move right 1, up 1: skipped pixels keep colour 0
                        1, 2,              // one green at the end of the middle row
                        0, 0,              // end of line (already at its end)
                        0, 3, 1, 2, 1, 0,  // literal red, green, red and a pad byte
                        0, 1})             // end of bitmap: the rest keeps colour 0
                       .Build(),
                   Picture({"rgrk", "kkkg", "rrkk"})},
        DecodeCase{"Rle8EarlyEndOfLine", Rle(kRle8, 3, 2, {1, 3, 0, 0, 3, 2, 0, 1}).Build(),
                   Picture({"ggg", "bkk"})},
        DecodeCase{"Rle4RunsAlternateAndLiteralsKeepOrder",
                   Rle(kRle4, 5, 2,
                       {0, 3, 0x12, 0x30,  // literal red, green, blue (two bytes, no pad)
                        2, 0x11,           // two red
                        0, 0,              // end of line
                        5, 0x12,           // red, green, red, green, red
                        0, 1})
                       .Build(),
                   Picture({"rgrgr", "rgbrr"})},
        DecodeCase{"RleWithoutEndMarkOnceEveryRowIsDone", Rle(kRle8, 2, 1, {2, 3}).Build(),
                   Picture({"bb"})}));

// The reason is a part of the expected text, not the whole of it.
struct RefusalCase {
  const char* name;
  Bytes file;
  const char* reason;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The headers keep the values of the full file, so they promise more than is left. The size should
// not exceed the current one, or zeros would be appended.
Bytes Truncated(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The position must lie inside the file, as the vector is not grown.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The name is just a label for the message: the bytes are handed over directly and no such file is
// opened.
TEST_P(RefusalTest, NamesTheFileAndTheReason) {
  Bitmap out;
  ExpectRefused([&] { DecodeBmp(GetParam().file, "/x/anim/3_0.bmp", out); }, "/x/anim/3_0.bmp",
                GetParam().reason);
}

Bytes Rle8TwoByTwo(Bytes data) { return Rle(kRle8, 2, 2, std::move(data)).Build(); }

constexpr const char* kPastImage = "RLE data runs past the end of the image";
constexpr const char* kEndsEarly = "RLE data ends before the end-of-bitmap mark";

// Sizes sit close to the limit they test. Four rows of four 24-bit pixels need 48 bytes and
// PlainRowsTruncated has 47. PaletteRunsPastTheEnd keeps 94 bytes, room for 10 of 256 entries
// behind the 54 header bytes; its data offset is 0 so that the field does not itself point beyond
// the cut file. Mask 0x7C01 has bit 0 apart from bits 10 to 14. RleLiteralPastRowEnd puts one
// pixel and then three into a row of two. RleEndsWithoutMark fills one row of two, so there the
// missing mark counts.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    ::testing::Values(
        RefusalCase{"Empty", {}, "too short"},
        RefusalCase{"NoSignature", WithByte(BmpFile(1, 1).Pixels(Bytes(4)).Build(), 1, 'A'),
                    "missing the BM signature"},
        RefusalCase{"HeaderCut", Truncated(BmpFile(1, 1).Build(), 40),
                    "ends inside the bitmap header"},
        RefusalCase{"UnknownHeaderSize", BmpFile(1, 1).HeaderSize(66).Pixels(Bytes(4)).Build(),
                    "header size 66"},
        RefusalCase{"NegativeWidth", BmpFile(-1, 1).Pixels(Bytes(4)).Build(), "negative width"},
        RefusalCase{"PlainRowsTruncated", BmpFile(4, 4).Pixels(Bytes(47)).Build(), "truncated"},
        RefusalCase{"HugePlainDeclaration", BmpFile(65536, 32768).Bits(1).Build(),
                    "image too large"},
        RefusalCase{"HugeRleDeclaration", Rle(kRle8, 65536, 32768, {0, 1}).Build(),
                    "RLE image too large"},
        RefusalCase{"PaletteRunsPastTheEnd",
                    Truncated(BmpFile(1, 1)
                                  .Bits(8)
                                  .Palette(std::vector<std::uint32_t>(256))
                                  .DataOffset(0)
                                  .Build(),
                              94),
                    "palette runs past the end"},
        RefusalCase{"DataOffsetPastTheEnd", BmpFile(1, 1).Pixels(Bytes(4)).DataOffset(9999).Build(),
                    "starts past the end"},
        RefusalCase{"MaskNotContiguous",
                    BmpFile(1, 1)
                        .Bits(16)
                        .Compression(kBitFields)
                        .Masks({0x7C01, 0x03E0, 0x001C})
                        .Pixels(Bytes(4))
                        .Build(),
                    "not contiguous"},
        RefusalCase{"MaskWiderThanPixel",
                    BmpFile(1, 1)
                        .Bits(16)
                        .Compression(kBitFields)
                        .Masks({0xFF0000, 0xFF00, 0xFF})
                        .Pixels(Bytes(4))
                        .Build(),
                    "does not fit in 16 bits"},
        RefusalCase{"TopDownRle", Rle(kRle8, 2, -2, {0, 1}).Build(),
                    "top-down rows cannot be RLE-compressed"},
        RefusalCase{"Rle8WithFourBits", Rle(kRle8, 2, 2, {0, 1}).Bits(4).Build(),
                    "RLE8 compression needs 8 bits"},
        RefusalCase{"RleRunPastRowEnd", Rle8TwoByTwo({3, 1, 0, 1}), kPastImage},
        RefusalCase{"RleLiteralPastRowEnd", Rle8TwoByTwo({1, 1, 0, 3, 1, 1, 1, 0, 0, 1}),
                    kPastImage},
        RefusalCase{"RleDeltaPastTopRow", Rle8TwoByTwo({0, 2, 0, 3, 0, 1}), kPastImage},
        RefusalCase{"RleRowsPastTopRow", Rle8TwoByTwo({0, 0, 0, 0, 1, 1, 0, 1}), kPastImage},
        RefusalCase{"RleEndsWithoutMark", Rle8TwoByTwo({2, 1}), kEndsEarly},
        RefusalCase{"RleLiteralCut", Rle8TwoByTwo({0, 4, 1, 1}), kEndsEarly},
        RefusalCase{"RleDeltaCut", Rle8TwoByTwo({0, 2, 1}), kEndsEarly},
        RefusalCase{"Jpeg", BmpFile(1, 1).Bits(0).Compression(kJpeg).Pixels(Bytes(4)).Build(),
                    "JPEG"},
        RefusalCase{"SixtyFourBits", BmpFile(1, 1).Bits(64).Pixels(Bytes(8)).Build(),
                    "64 bits per pixel"}));

// ---------------------------------------------------------------------------------------------
// The writer.

TEST(EncodeBmp24Test, ReadsBackTheSamePictureWithPaddedRows) {
  // Widths 1 to 4 cover all four amounts of row padding (1, 2, 3 and 0 bytes), and an empty side
  // must survive the round trip with the other side's length intact.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
      {1, 1},
      {2, 3},
      {3, 2},
      {4, 1},
      {5, 4},
      {0, 3},
      {3, 0},
      // Rows read four pixels at a time where they can, each leaving another remainder, and
      // their last two to five pixels from the row's last 16 bytes.
      {6, 2},
      {7, 1},
      {8, 2},
      {9, 3},
      {10, 2},
      {11, 2},
      {12, 2},
      {13, 2},
      {17, 2}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    Bitmap picture = testing::MakeBitmap(width, height);
    // Gives pixels that differ from one another and in their channels, so swapped channels or
    // shifted rows show: the first is 0x010203, the second 0x301F3E. The mask clears the top byte,
    // which a 24-bit file cannot carry.
    for (std::uint32_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = (i * 0x2F1D3B + 0x10203) & 0xFFFFFF;
    const Bytes file = EncodeBmp24(picture);
    // 54 bytes of headers, then rows rounded up to a multiple of four. For 5 x 4 a row of 15 bytes
    // takes 16, giving 54 + 64 = 118; width 0 gives 54 alone.
    EXPECT_EQ(file.size(), 54 + std::size_t{(width * 3 + 3) / 4 * 4} * height);
    Bitmap decoded;
    DecodeBmp(file, "/x/written.bmp", decoded);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.pixels, picture.pixels);
  }
}

// ---------------------------------------------------------------------------------------------
// Loading through the file layer.

// Holds one file in memory; any other path cannot be opened.
class OneFile : public Files {
 public:
  OneFile(fs::path path, Bytes bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}
  // Paths are compared as given, without making them absolute, so the loader has to pass on the
  // very path it received.
  bool IsFile(const fs::path& path) override { return path == path_; }
  std::vector<FolderEntry> ListFolder(const fs::path&) override { return {}; }
  // Throws before touching the output; otherwise the assignment replaces whatever a reused buffer
  // held.
  void ReadAll(const fs::path& path, Bytes& out) override {
    if (path != path_) {
      throw FileError(DisplayPath(path) + ": cannot open file (No such file or directory)");
    }
    out = bytes_;
  }
  // Refuses every target, so a test that tried to write through this layer would fail with a
  // FileError.
  std::unique_ptr<OutputFile> CreateReplacing(const fs::path& target) override {
    throw FileError(DisplayPath(target) + ": cannot create file (read-only)");
  }

 private:
  fs::path path_;
  Bytes bytes_;
};

TEST(LoadImageFileTest, DecodesTheFile) {
  const Bitmap picture = Picture({"rg", "bk"});
  OneFile files("anim/0_0.bmp", EncodeBmp24(picture));
  Bitmap loaded;
  Bytes scratch;
  LoadImageFile(files, "anim/0_0.bmp", loaded, scratch);
  EXPECT_EQ(loaded.pixels, picture.pixels);
}

TEST(LoadImageFileTest, RefusalNamesTheFullPath) {
  const fs::path path = "anim/3_0.bmp";  // relative: the message shows it made absolute
  // The full file has 54 + 48 = 102 bytes. Cutting it to 60 leaves the headers whole and 6 bytes
  // of pixels, so the refusal comes from the pixel data.
  OneFile files(path, Truncated(EncodeBmp24(testing::MakeBitmap(4, 4)), 60));
  Bitmap loaded;
  Bytes scratch;
  ExpectRefused([&] { LoadImageFile(files, path, loaded, scratch); }, DisplayPath(path),
                "truncated");
  // The check above compares with DisplayPath itself and would also hold if that returned the
  // relative path.
  EXPECT_TRUE(fs::path(DisplayPath(path)).is_absolute());
}

// The path asked for is not the one held, so OneFile::ReadAll throws, and the loader must let that
// FileError out instead of reporting an invalid bitmap.
TEST(LoadImageFileTest, FileErrorPassesThrough) {
  OneFile files("anim/0_0.bmp", {});
  Bitmap loaded;
  Bytes scratch;
  EXPECT_THROW(LoadImageFile(files, "anim/9_9.bmp", loaded, scratch), FileError);
}

}  // namespace
}  // namespace orvane
