// The PNG reader: every colour type and bit depth, plain and interlaced, decoded to the same
// picture (and the same VD file) as a 24-bit BMP of it; the alpha rule; chunk orders the format
// allows; and every refusal, named.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "image/image_reader.h"
#include "image/png_reader.h"
#include "image/png_zlib.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::PngChunk;
using testing::PngPicture;

// A PNG form, and the picture the reader must make of it.
struct Form {
  const char* name;
  int colorType;
  int bitDepth;
  bool withTransparency;  // a tRNS chunk (grey, RGB: a colour key; palette: alpha per entry)
};

constexpr Form kForms[] = {
    {"grey 1", 0, 1, false},         {"grey 2", 0, 2, false},       {"grey 4", 0, 4, false},
    {"grey 8", 0, 8, false},         {"grey 16", 0, 16, false},     {"grey 2 tRNS", 0, 2, true},
    {"grey 8 tRNS", 0, 8, true},     {"grey 16 tRNS", 0, 16, true}, {"grey+alpha 8", 4, 8, false},
    {"grey+alpha 16", 4, 16, false}, {"palette 1", 3, 1, false},    {"palette 2", 3, 2, false},
    {"palette 4", 3, 4, false},      {"palette 8", 3, 8, false},    {"palette 2 tRNS", 3, 2, true},
    {"palette 8 tRNS", 3, 8, true},  {"RGB 8", 2, 8, false},        {"RGB 16", 2, 16, false},
    {"RGB 8 tRNS", 2, 8, true},      {"RGB 16 tRNS", 2, 16, true},  {"RGBA 8", 6, 8, false},
    {"RGBA 16", 6, 16, false},
};

// Alpha values around the rule's edge (8-bit, and 16-bit whose high byte decides).
constexpr std::uint16_t kAlpha8[] = {0, 1, 127, 128, 200, 255};
constexpr std::uint16_t kAlpha16[] = {0, 0x7FFF, 0x8000, 0x80FF, 0xFFFF, 0x00FF};

// A small deterministic source of sample values.
class Samples {
 public:
  std::uint16_t Next(std::uint32_t below) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<std::uint16_t>((state_ >> 8) % below);
  }

 private:
  std::uint32_t state_ = 7;
};

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | g << 8 | b << 16;
}

// An 8-bit channel from a sample: scaled up below 8 bits, the high byte at 16.
std::uint32_t Channel(std::uint16_t sample, int depth) {
  if (depth == 16) return sample >> 8;
  return sample * 255u / ((1u << depth) - 1);
}

// The picture of `form` at width x height (odd sizes so that Adam7 passes and packed rows end
// part-way), and the Bitmap the reader must make of it.
struct Case {
  PngPicture png;
  Bitmap expected;
};

Case MakeCase(const Form& form, bool interlaced, std::uint32_t width = 11,
              std::uint32_t height = 9) {
  Samples random;
  Case c;
  PngPicture& png = c.png;
  png.width = width;
  png.height = height;
  png.colorType = form.colorType;
  png.bitDepth = form.bitDepth;
  png.interlaced = interlaced;
  const std::uint32_t limit = 1u << form.bitDepth;
  const int channels = testing::PngChannels(form.colorType);
  c.expected = testing::MakeBitmap(width, height);

  // The palette: a few more entries than a 1-bit index reaches, with alphas around 128.
  const std::uint32_t entries = form.colorType == 3 ? std::min<std::uint32_t>(limit, 12) : 0;
  std::vector<std::uint32_t> colors(entries);
  std::vector<std::uint8_t> alphas(entries, 255);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t r = random.Next(256), g = random.Next(256), b = random.Next(256);
    colors[i] = Rgb(r, g, b);
    png.palette.insert(
        png.palette.end(),
        {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
  }
  if (form.colorType == 3 && form.withTransparency) {
    // Fewer alphas than entries: the rest are opaque.
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
      alphas[i] = static_cast<std::uint8_t>(kAlpha8[i % 6]);
      png.transparency.push_back(alphas[i]);
    }
  }

  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::vector<std::uint16_t> s(static_cast<std::size_t>(channels));
      for (auto& v : s) v = random.Next(limit);
      const bool hasAlpha = form.colorType == 4 || form.colorType == 6;
      if (hasAlpha) {
        s.back() = form.bitDepth == 16 ? kAlpha16[random.Next(6)] : kAlpha8[random.Next(6)];
      }
      png.samples.insert(png.samples.end(), s.begin(), s.end());
    }
  }
  // Grey and RGB colour keys: the first pixel's value; a second pixel differs in the low bit only
  // (at 16 bits that is the low byte, which the picture drops but the key still tells apart).
  std::vector<std::uint16_t> key;
  if (form.withTransparency && (form.colorType == 0 || form.colorType == 2)) {
    key.assign(png.samples.begin(), png.samples.begin() + channels);
    for (int ch = 0; ch < channels; ++ch) {
      png.samples[static_cast<std::size_t>(channels + ch)] = key[static_cast<std::size_t>(ch)];
    }
    png.samples[static_cast<std::size_t>(channels)] ^= 1;
    for (const std::uint16_t v : key) {
      png.transparency.push_back(static_cast<std::uint8_t>(v >> 8));
      png.transparency.push_back(static_cast<std::uint8_t>(v));
    }
  }

  for (std::size_t i = 0; i < c.expected.pixels.size(); ++i) {
    const std::uint16_t* s = png.samples.data() + i * static_cast<std::size_t>(channels);
    const int d = form.bitDepth;
    std::uint32_t color = 0;
    std::uint32_t alpha = 255;
    switch (form.colorType) {
      case 0:
        color = Rgb(Channel(s[0], d), Channel(s[0], d), Channel(s[0], d));
        break;
      case 4:
        color = Rgb(Channel(s[0], d), Channel(s[0], d), Channel(s[0], d));
        alpha = Channel(s[1], d);
        break;
      case 3:
        color = colors[s[0] % entries];
        alpha = alphas[s[0] % entries];
        break;
      default:
        color = Rgb(Channel(s[0], d), Channel(s[1], d), Channel(s[2], d));
        if (form.colorType == 6) alpha = Channel(s[3], d);
    }
    if (!key.empty() && std::equal(key.begin(), key.end(), s)) alpha = 0;
    c.expected.pixels[i] = alpha < 128 ? 0 : color;
  }
  if (form.colorType == 3) {  // indices the generator drew beyond the palette wrap into it
    for (auto& v : png.samples) v = static_cast<std::uint16_t>(v % entries);
  }
  return c;
}

void ExpectSamePicture(const Bitmap& actual, const Bitmap& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  for (std::uint32_t y = 0; y < expected.height; ++y) {
    for (std::uint32_t x = 0; x < expected.width; ++x) {
      ASSERT_EQ(actual.At(x, y), expected.At(x, y)) << "pixel (" << x << ", " << y << ")";
    }
  }
}

Bitmap Decode(const std::vector<std::uint8_t>& file) {
  Bitmap out;
  DecodeImage(file, "/x/f.png", out);
  return out;
}

using Chunks = std::vector<PngChunk>;

PngChunk& Find(Chunks& chunks, const char* type) {
  for (PngChunk& c : chunks) {
    if (c.type == type) return c;
  }
  throw std::logic_error("no chunk");
}

// The whole VD file a folder converts into.
std::vector<std::uint8_t> ConvertFolder(const fs::path& folder, const fs::path& output) {
  EXPECT_EQ(ConvertAnimation({PathToUtf8(folder), kAnimationTypes[0], output, {}}).outcome,
            ConvertOutcome::kDone);
  return testing::ReadFileBytes(output);
}

TEST(PngForms, DecodeToTheSamePictureAndTheSameVdFileAsA24BitBmp) {
  const testing::TempDir dir;
  fs::create_directories(dir / "png");
  fs::create_directories(dir / "bmp");
  int action = 0;
  for (const bool interlaced : {false, true}) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(form.name) + (interlaced ? " Adam7" : ""));
      const Case c = MakeCase(form, interlaced);
      const std::vector<std::uint8_t> file = testing::EncodePng(c.png);
      ExpectSamePicture(Decode(file), c.expected);
      const std::string frame = std::to_string(action++) + "_0";
      testing::WriteFile(dir / "png" / (frame + ".png"), file);
      testing::WriteBmp(dir / "bmp" / (frame + ".bmp"), c.expected);
    }
  }
  for (const char* folder : {"png", "bmp"}) testing::WriteFile(dir / folder / "liste.txt", "");
  EXPECT_EQ(ConvertFolder(dir / "png", dir / "png.vd"), ConvertFolder(dir / "bmp", dir / "bmp.vd"));
}

TEST(PngForms, SizesThatLeaveAdam7PassesEmptyOrPartial) {
  for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {1, 1}, {1, 9}, {9, 1}, {2, 3}, {5, 5}, {8, 8}, {33, 17}}) {
    for (const Form& form : {kForms[0], kForms[12], kForms[21]}) {
      SCOPED_TRACE(std::string(form.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      const Case c = MakeCase(form, true, w, h);
      ExpectSamePicture(Decode(testing::EncodePng(c.png)), c.expected);
    }
  }
}

TEST(PngTransparency, BelowHalfAlphaIsBackgroundWhateverTheColorAndTheRestIsDrawnUnblended) {
  // Alphas 0, 0, 127, 128, 255 on white, red, green, blue, grey.
  PngPicture png{
      5,  1,     6,
      8,  false, {255, 255, 255, 0, 255, 0, 0, 0, 0, 255, 0, 127, 0, 0, 255, 128, 9, 9, 9, 255},
      {}, {}};
  const Bitmap bitmap = Decode(testing::EncodePng(png));
  EXPECT_EQ(bitmap.pixels, (std::vector<std::uint32_t>{0, 0, 0, 0xFF0000, 0x090909}));
}

TEST(PngPalette, IndicesBeyondThePaletteAreBlack) {
  PngPicture png{3, 1, 3, 8, false, {0, 1, 200}, {10, 20, 30, 40, 50, 60}, {}};
  EXPECT_EQ(Decode(testing::EncodePng(png)).pixels,
            (std::vector<std::uint32_t>{0x1E140A, 0x3C3228, 0}));
}

TEST(PngChunkOrder, AncillaryChunksAnywhereAndSplitImageDataChangeNothing) {
  const Case c = MakeCase(kForms[15], false);  // palette 8 with tRNS
  const std::vector<PngChunk> plain = testing::PngChunks(c.png);
  const PngChunk text{"tEXt", {'a', 0, 'b'}};
  const PngChunk gamma{"gAMA", {0, 0, 0xB1, 0x8F}};
  const PngChunk profile{"iCCP", {'p', 0, 0, 1, 2, 3}};
  const PngChunk privateChunk{"prVt", {1, 2, 3}};
  const std::vector<std::function<void(std::vector<PngChunk>&)>> changes = {
      [&](auto& v) {
        v.insert(v.begin() + 1, {gamma, profile, text});
      },  // before PLTE
      [&](auto& v) {
        v.insert(v.begin() + 2, {privateChunk, text});
      },  // PLTE .. tRNS
      [&](auto& v) {
        v.insert(v.begin() + 3, {gamma, privateChunk});
      },  // tRNS .. IDAT
      [&](auto& v) {
        v.insert(v.end() - 1, {text, privateChunk});
      },                                           // IDAT .. IEND
      [&](auto& v) { testing::SplitIdat(v, 1); },  // one byte each
      [&](auto& v) {
        testing::SplitIdat(v, 7);
        v.insert(v.begin() + 1, text);
      },
      [&](auto& v) {
        v.insert(v.begin() + 3, PngChunk{"IDAT", {}});
      },  // an empty IDAT
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    std::vector<PngChunk> chunks = plain;
    changes[i](chunks);
    ExpectSamePicture(Decode(testing::AssemblePng(chunks)), c.expected);
  }
  // Bytes after IEND are not read.
  std::vector<std::uint8_t> trailing = testing::AssemblePng(plain);
  trailing.insert(trailing.end(), {1, 2, 3});
  ExpectSamePicture(Decode(trailing), c.expected);
}

TEST(PngContent, ChoosesTheReaderByContentNotByName) {
  const testing::TempDir dir;
  const Bitmap picture = testing::BitmapFromRows({"RG", "GR"}, "RG", {0x0000FF, 0x00FF00});
  testing::WriteBmp(dir / "bmp.png", picture);
  const PngPicture png{2, 2, 2, 8, false, {255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0}, {}, {}};
  testing::WriteFile(dir / "png.bmp", testing::EncodePng(png));
  std::vector<std::uint8_t> scratch;
  for (const char* name : {"bmp.png", "png.bmp"}) {
    SCOPED_TRACE(name);
    Bitmap out;
    LoadImageFile(SystemFiles(), dir / name, out, scratch);
    ExpectSamePicture(out, picture);
  }
}

// Every filter type, alone and in turn, for every form: the rows of grey, palette, 16-bit and
// keyed pictures are undone by the general row decoder, with a pixel of 1 to 8 bytes (sub-byte
// samples are undone a byte at a time), plain and in Adam7 passes.
TEST(PngRowFilters, EveryFilterUndoneForEveryFormPlainAndInterlaced) {
  const std::vector<std::vector<int>> filters = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
  for (const bool interlaced : {false, true}) {
    for (const Form& form : kForms) {
      for (const std::vector<int>& rowFilters : filters) {
        SCOPED_TRACE(std::string(form.name) + (interlaced ? " Adam7" : "") + ", filters " +
                     std::to_string(rowFilters.front()) +
                     (rowFilters.size() > 1 ? " in turn" : ""));
        Case c = MakeCase(form, interlaced, 13, 7);
        c.png.rowFilters = rowFilters;
        ExpectSamePicture(Decode(testing::EncodePng(c.png)), c.expected);
      }
    }
  }
}

// ---- 8-bit RGB and RGBA, decoded the short way ---------------------------------------------

constexpr const Form& kRgb8 = kForms[16];
constexpr const Form& kRgba8 = kForms[20];

TEST(PngRowFilters, EveryFilterUndoneForRgbAndRgbaAtWidthsAroundAPixelAndBeyond) {
  struct Filters {
    const char* name;
    std::vector<int> rowFilters;
  };
  const std::vector<Filters> filters = {{"None", {0}},  {"Sub", {1}},
                                        {"Up", {2}},    {"Average", {3}},
                                        {"Paeth", {4}}, {"cycling", {4, 3, 2, 1, 0}}};
  for (const Form& form : {kRgb8, kRgba8}) {
    for (const Filters& f : filters) {
      for (const std::uint32_t width : {1u, 2u, 3u, 37u}) {
        for (const bool splitData : {false, true}) {
          SCOPED_TRACE(std::string(form.name) + ", " + f.name + ", width " + std::to_string(width) +
                       (splitData ? ", image data in 7-byte chunks" : ""));
          Case c = MakeCase(form, false, width, 6);
          c.png.rowFilters = f.rowFilters;
          std::vector<PngChunk> chunks = testing::PngChunks(c.png);
          if (splitData) testing::SplitIdat(chunks, 7);
          ExpectSamePicture(Decode(testing::AssemblePng(chunks)), c.expected);
        }
      }
    }
  }
}

TEST(PngRowFilters, PaethPicksTheNearestOfLeftAboveAndAboveLeftWithTiesToLeftThenAbove) {
  // (a, b, c): left, above, above left; the prediction is whichever is nearest to a + b - c.
  struct Neighbours {
    std::uint16_t a, b, c;
  };
  const std::vector<Neighbours> cases = {
      {50, 10, 10},    // a
      {10, 50, 10},    // b
      {10, 60, 35},    // c
      {80, 110, 100},  // a and c as near: a
      {40, 10, 20},    // a and c as near, a above c this time: a
      {110, 80, 100},  // b and c as near: b
      {10, 40, 20},    // b and c as near, b above c: b
      {255, 0, 255},   // b, the distances at the ends of the range
      {0, 255, 128},   // c, from across the range
      {0, 0, 255},     // a equal to b, c far above them: a
  };
  // Each case takes two columns: above left and left in the first, above and the predicted
  // pixel in the second. Colour channel k of the i-th pair uses case (i + k), so every case
  // meets every colour channel; alpha (RGBA) stays 255.
  for (const Form& form : {kRgb8, kRgba8}) {
    SCOPED_TRACE(form.name);
    const auto channelCount = static_cast<std::size_t>(testing::PngChannels(form.colorType));
    const auto width = static_cast<std::uint32_t>(2 * cases.size());
    PngPicture png{width, 2, form.colorType, 8, false, {}, {}, {}, {0, 4}};
    png.samples.assign(std::size_t{width} * 2 * channelCount, 255);
    Bitmap expected = testing::MakeBitmap(width, 2);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint16_t* pixel = &png.samples[(std::size_t{y} * width + x) * channelCount];
        for (std::size_t k = 0; k < 3; ++k) {
          const Neighbours& n = cases[(x / 2 + k) % cases.size()];
          const auto anySample = static_cast<std::uint16_t>((x * 37 + k * 11 + 5) % 256);
          const bool firstOfPair = x % 2 == 0;
          pixel[k] = y == 0 ? (firstOfPair ? n.c : n.b) : (firstOfPair ? n.a : anySample);
        }
        expected.pixels[std::size_t{y} * width + x] = Rgb(pixel[0], pixel[1], pixel[2]);
      }
    }
    ExpectSamePicture(Decode(testing::EncodePng(png)), expected);
  }
}

// ---- Refusals -------------------------------------------------------------------------------

PngPicture SmallRgb() { return {3, 2, 2, 8, false, std::vector<std::uint16_t>(18, 100), {}, {}}; }

// An IHDR field changed (at byte `at` of its data).
std::function<void(Chunks&)> SetHeaderByte(std::size_t at, std::uint8_t value) {
  return [=](Chunks& v) { Find(v, "IHDR").data.at(at) = value; };
}

// The same picture with `rows` rows stored (the IHDR still says the picture's height).
PngPicture WithRows(PngPicture picture, std::uint32_t rows) {
  picture.samples.resize(std::size_t{picture.width} * rows *
                         static_cast<std::size_t>(testing::PngChannels(picture.colorType)));
  picture.height = rows;
  return picture;
}

std::vector<std::uint8_t> WithSize(std::uint32_t width, std::uint32_t height) {
  Chunks chunks = testing::PngChunks(SmallRgb());
  auto& h = Find(chunks, "IHDR").data;
  for (int i = 0; i < 4; ++i) {
    h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    h[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  return testing::AssemblePng(chunks);
}

// The checksum against the byte-at-a-time definition, at lengths around the 16-byte blocks and
// the 5552-byte runs, with bytes that make the sums large.
TEST(PngImageData, Adler32MatchesItsDefinition) {
  const auto plain = [](const std::vector<std::uint8_t>& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
      a = (a + byte) % 65521;
      b = (b + a) % 65521;
    }
    return (b << 16) | a;
  };
  const std::string wikipedia = "Wikipedia";
  EXPECT_EQ(png::Adler32(std::vector<std::uint8_t>(wikipedia.begin(), wikipedia.end())),
            0x11E60398u);
  for (const std::size_t size : {0, 1, 15, 16, 17, 5551, 5552, 5553, 5568, 100000}) {
    for (const std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
      std::vector<std::uint8_t> bytes(size, fill);
      for (std::size_t i = 0; i < size; i += 7) bytes[i] = static_cast<std::uint8_t>(i * 31);
      EXPECT_EQ(png::Adler32(bytes), plain(bytes)) << size << " bytes";
    }
  }
}

TEST(PngImageData, ExactlyTheRowsInOneCompressedBlockDecode) {
  Chunks chunks = testing::PngChunks(SmallRgb());
  Find(chunks, "IDAT").data = testing::RepeatedByteZlib(0, 20);  // 2 rows of 1 + 3 * 3 bytes
  Bitmap expected;
  expected.Resize(3, 2, 0);
  ExpectSamePicture(Decode(testing::AssemblePng(chunks)), expected);
}

TEST(PngRefusals, NameTheFileAndTheReason) {
  const std::vector<std::uint8_t> good = testing::EncodePng(SmallRgb());
  const std::size_t idatData = 8 + 25 + 8;  // signature, IHDR chunk, IDAT's length and type
  struct Refusal {
    std::string reason;
    std::function<std::vector<std::uint8_t>()> file;
  };
  const auto chunksChanged = [](std::function<void(Chunks&)> change, PngPicture p = SmallRgb()) {
    return [=] {
      Chunks chunks = testing::PngChunks(p);
      change(chunks);
      return testing::AssemblePng(chunks);
    };
  };
  PngPicture palette{2, 1, 3, 8, false, {0, 1}, {1, 2, 3, 4, 5, 6}, {}};
  PngPicture rowsFilteredThen9 = SmallRgb();  // a Paeth row undone, then a type that is none
  rowsFilteredThen9.rowFilters = {4, 9};
  PngPicture longAlphas = palette;
  longAlphas.transparency = {1, 2, 3};
  const std::vector<Refusal> refusals = {
      {"CRC mismatch in chunk IDAT",
       [&] {
         auto f = good;
         f[idatData + 3] ^= 1;
         return f;
       }},
      {"CRC mismatch in chunk IHDR",
       [&] {
         auto f = good;
         f[8 + 8 + 8] ^= 1;
         return f;
       }},
      {"truncated in chunk IDAT",
       [&] { return std::vector(good.begin(), good.begin() + idatData + 5); }},
      {"truncated after chunk IDAT", [&] { return std::vector(good.begin(), good.end() - 9); }},
      {"no IEND chunk", [&] { return std::vector(good.begin(), good.end() - 12); }},
      {"no IDAT chunk", chunksChanged([](Chunks& v) { v.erase(v.begin() + 1); })},
      {"no IHDR chunk", [] { return testing::AssemblePng({}); }},
      {"first chunk is gAMA, not IHDR", chunksChanged([](Chunks& v) {
         v.insert(v.begin(), PngChunk{"gAMA", {0, 0, 0, 1}});
       })},
      {"a second IHDR chunk", chunksChanged([](Chunks& v) { v.insert(v.begin() + 1, v[0]); })},
      {"IHDR of 12 bytes instead of 13", chunksChanged([](Chunks& v) { v[0].data.pop_back(); })},
      {"width or height is zero", chunksChanged(SetHeaderByte(3, 0))},
      {"bit depth 4 is not allowed for colour type 2", chunksChanged(SetHeaderByte(8, 4))},
      {"unknown colour type 5", chunksChanged(SetHeaderByte(9, 5))},
      {"unknown compression method 1", chunksChanged(SetHeaderByte(10, 1))},
      {"unknown filter method 1", chunksChanged(SetHeaderByte(11, 1))},
      {"unknown interlace method 2", chunksChanged(SetHeaderByte(12, 2))},
      {"image of 20000 x 20000 pixels is larger than the 268435456 pixels allowed",
       [] { return WithSize(20000, 20000); }},
      {"the image data is too short for 3000 x 3000 pixels", [] { return WithSize(3000, 3000); }},
      {"zlib data is corrupt",
       chunksChanged([](Chunks& v) { Find(v, "IDAT").data[4] ^= 0xFF; })},  // LEN vs NLEN
      {"zlib data is corrupt", chunksChanged([](Chunks& v) { Find(v, "IDAT").data[0] = 0x77; })},
      {"the image data ends before the picture does", [] { return WithSize(3, 3); }},
      {"zlib checksum (Adler-32) mismatch",  // a filter byte changed in the stored block
       chunksChanged([](Chunks& v) { Find(v, "IDAT").data[7] = 5; })},
      {"zlib checksum (Adler-32) mismatch",
       chunksChanged([](Chunks& v) { Find(v, "IDAT").data.back() ^= 1; })},
      {"zlib checksum (Adler-32) mismatch",  // the stream ends with its last block
       chunksChanged(
           [](Chunks& v) { Find(v, "IDAT").data.resize(Find(v, "IDAT").data.size() - 4); })},
      {"image of 65536 x 1 pixels; a frame may be at most 65535 pixels wide and high",
       [] { return WithSize(65536, 1); }},
      {"image of 1 x 70000 pixels; a frame may be at most 65535 pixels wide and high",
       [] { return WithSize(1, 70000); }},
      // The rows take 3 x (1 + 3 * 3) = 30 bytes (plain) or 24 (Adam7) and the data holds more:
      // one byte more, four rows more, and a gigabyte more in 6.5 MB (inflating stops at once).
      {"the image data holds more than the 3 x 2 pixels need",
       chunksChanged([](Chunks& v) { Find(v, "IDAT").data = testing::RepeatedByteZlib(0, 21); })},
      {"the image data holds more than the 3 x 2 pixels need", chunksChanged([](Chunks& v) {
         v = testing::PngChunks(WithRows(SmallRgb(), 6));
         Find(v, "IHDR").data[7] = 2;
       })},
      {"the image data holds more than the 3 x 2 pixels need", chunksChanged([](Chunks& v) {
         Find(v, "IDAT").data = testing::RepeatedByteZlib(0, std::uint64_t{1} << 30);
       })},
      {"the image data holds more than the 2 x 1 pixels need",
       chunksChanged([](Chunks& v) { Find(v, "IDAT").data = testing::RepeatedByteZlib(0, 4); },
                     palette)},
      {"the image data holds more than the 3 x 3 pixels need",
       chunksChanged([](Chunks& v) { Find(v, "IDAT").data = testing::RepeatedByteZlib(0, 1000); },
                     PngPicture{3, 3, 0, 16, true, std::vector<std::uint16_t>(9, 7), {}, {}})},
      {"unknown filter type in a row", chunksChanged([](Chunks&) {}, rowsFilteredThen9)},
      {"IDAT chunks are not consecutive", chunksChanged([](Chunks& v) {
         testing::SplitIdat(v, 4);
         v.insert(v.begin() + 2, PngChunk{"tEXt", {'a', 0}});
       })},
      {"unknown critical chunk ABCD", chunksChanged([](Chunks& v) {
         v.insert(v.begin() + 1, PngChunk{"ABCD", {}});
       })},
      {"bad chunk type after chunk IHDR", chunksChanged([](Chunks& v) {
         v.insert(v.begin() + 1, PngChunk{"ab1d", {}});
       })},
      {"no PLTE chunk in a palette image",
       chunksChanged([](Chunks& v) { v.erase(v.begin() + 1); }, palette)},
      {"PLTE of 7 bytes", chunksChanged([](Chunks& v) { v[1].data.push_back(0); }, palette)},
      {"tRNS of 3 bytes", chunksChanged([](Chunks&) {}, longAlphas)},
      {"tRNS chunk before PLTE",
       chunksChanged([](Chunks& v) { std::swap(v[1], v[2]); }, longAlphas)},
      {"PLTE chunk after IDAT", chunksChanged([](Chunks& v) { std::swap(v[1], v[2]); }, palette)},
      {"tRNS chunk in an image with an alpha channel",
       chunksChanged(
           [](Chunks& v) {
             v.insert(v.begin() + 1, PngChunk{"tRNS", {0, 0}});
           },
           PngPicture{1, 1, 4, 8, false, {0, 0}, {}, {}})},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.reason);
    Bitmap out;
    try {
      DecodeImage(r.file(), "/x/3_1.png", out);
      ADD_FAILURE() << "decoded";
    } catch (const BitmapError& e) {
      EXPECT_EQ(std::string(e.what()), "/x/3_1.png: not a valid PNG image (" + r.reason + ")");
    }
  }
  Bitmap out;
  std::vector<std::uint8_t> badSignature = good;
  badSignature[1] = 'p';
  EXPECT_THROW(
      {
        try {
          DecodePng(badSignature, "/x/a.png", out);
        } catch (const BitmapError& e) {
          EXPECT_STREQ(e.what(), "/x/a.png: not a valid PNG image (bad signature)");
          throw;
        }
      },
      BitmapError);
}

}  // namespace
}  // namespace orvane
