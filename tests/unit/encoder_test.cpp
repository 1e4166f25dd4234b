// The frame encoder against frame records worked out by hand, and against a plain
// pixel-by-pixel encoder with a linear palette search on random frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <random>
#include <vector>

#include "conversion/anims.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

using testing::BitmapFromRows;
using testing::MakeBitmap;

// Builds the expected bytes of one frame record.
class FrameBytes {
 public:
  FrameBytes(int cx, int cy, int w, int h) {
    U16(static_cast<std::uint16_t>(cx));
    U16(static_cast<std::uint16_t>(cy));
    U16(static_cast<std::uint16_t>(w));
    U16(static_cast<std::uint16_t>(h));
  }
  FrameBytes& Run(std::uint32_t header, std::vector<std::uint8_t> indices) {
    U32(header);
    bytes_.insert(bytes_.end(), indices.begin(), indices.end());
    return *this;
  }
  std::vector<std::uint8_t> End() {
    U32(0x7FFF7FFF);
    return bytes_;
  }

 private:
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> Encode(const Bitmap& bitmap, Center center, Palette& palette,
                                 std::uint64_t& problems) {
  ByteStore area;
  EncodeFrame(bitmap, center, palette, problems, area, "/anim/0_0.bmp");
  return {area.Bytes().begin(), area.Bytes().end()};
}

std::vector<std::uint8_t> Encode(const Bitmap& bitmap, Center center) {
  Palette palette;
  palette.Reset();
  std::uint64_t problems = 0;
  return Encode(bitmap, center, palette, problems);
}

constexpr std::uint32_t kRed8 = 0x000008;  // (8, 0, 0): the darkest drawn red

TEST(EncodeFrame, RunHeadersOfTheWorkedExamples) {
  // A run of 5 pixels at x = 23 in row 10 of a 40-pixel-high frame centred at (20, 2).
  Bitmap tall = MakeBitmap(30, 40);
  for (std::uint32_t x = 23; x < 28; ++x) tall.Row(10)[x] = kRed8;
  EXPECT_EQ(Encode(tall, {20, 2}),
            FrameBytes(20, 2, 30, 40).Run(3u << 22 | 992u << 12 | 5u, {1, 1, 1, 1, 1}).End());

  // The same run in row 1 of a 4-pixel-high frame centred at (20, -7): y offset 4.
  Bitmap flat = MakeBitmap(30, 4);
  for (std::uint32_t x = 23; x < 28; ++x) flat.Row(1)[x] = kRed8;
  EXPECT_EQ(Encode(flat, {20, -7}),
            FrameBytes(20, -7, 30, 4).Run(3u << 22 | 4u << 12 | 5u, {1, 1, 1, 1, 1}).End());

  // 17 pixels left of centre x stores 1024 - 17; a y offset of -1 has all ten bits set.
  Bitmap one = MakeBitmap(3, 1);
  one.Row(0)[0] = kRed8;
  EXPECT_EQ(Encode(one, {17, 0}),
            FrameBytes(17, 0, 3, 1).Run(1007u << 22 | 1023u << 12 | 1u, {1}).End());

  // The extremes of the 10-bit fields: -1024 and 1023.
  Bitmap wide = MakeBitmap(1024, 1);
  wide.Row(0)[0] = kRed8;
  wide.Row(0)[1023] = kRed8;
  EXPECT_EQ(Encode(wide, {1024, -1024}), FrameBytes(1024, -1024, 1024, 1)
                                             .Run(0u << 22 | 1023u << 12 | 1u, {1})
                                             .Run(1023u << 22 | 1023u << 12 | 1u, {1})
                                             .End());
}

TEST(EncodeFrame, BackgroundRule) {
  struct Case {
    std::uint32_t color;  // 0x00BBGGRR
    bool drawn;
    Color555 reduced;
  };
  const Case cases[] = {
      {0x000000, false, 0},
      {0x070707, false, 0},  // every channel below 8
      {0xFFFFFF, false, 0x7FFF},
      {0xF8F8F8, false, 0x7FFF},  // every channel 248 or more
      {0x000008, true, 0x0400},
      {0x000800, true, 0x0020},  // (8,0,0) red, (0,8,0) green
      {0x080000, true, 0x0001},
      {0xF7F8F8, true, 0x7FFE},  // blue 247 keeps the pixel drawn
      {0x0000FF, true, 0x7C00},
      {0x123456, true, 0x28C2},  // red 0x56 -> 10, green 0x34 -> 6, blue 0x12 -> 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(ToColor555(c.color), c.reduced);
    Palette palette;
    palette.Reset();
    std::uint64_t problems = 0;
    const auto bytes = Encode(MakeBitmap(1, 1, c.color), {0, 0}, palette, problems);
    if (c.drawn) {
      EXPECT_EQ(bytes, FrameBytes(0, 0, 1, 1).Run(0u << 22 | 1023u << 12 | 1u, {1}).End());
      EXPECT_EQ(palette.entries[1], c.reduced);
      EXPECT_EQ(palette.count, 2);
    } else {
      EXPECT_EQ(bytes, FrameBytes(0, 0, 1, 1).End());
      EXPECT_EQ(palette.count, 1);
    }
    // The colour on the diagonal of a white 4 x 4 frame, so that each row holds it once among
    // background pixels: the encoder also skips background four pixels at a time.
    Bitmap diagonal = MakeBitmap(4, 4, 0xFFFFFF);
    for (std::uint32_t i = 0; i < 4; ++i) diagonal.Row(i)[i] = c.color;
    palette.Reset();
    FrameBytes expected(0, 0, 4, 4);
    for (std::uint32_t i = 0; c.drawn && i < 4; ++i)
      expected.Run(i << 22 | (1020u + i) << 12 | 1u, {1});
    EXPECT_EQ(Encode(diagonal, {0, 0}, palette, problems), expected.End());
  }
}

TEST(EncodeFrame, FramesWithoutDrawnPixelsAreHeaderAndTerminator) {
  EXPECT_EQ(Encode(MakeBitmap(5, 3, 0xFFFFFF), {1, 2}), FrameBytes(1, 2, 5, 3).End());
  EXPECT_EQ(Encode(MakeBitmap(5, 0), {0, 0}), FrameBytes(0, 0, 5, 0).End());
  EXPECT_EQ(Encode(MakeBitmap(0, 7), {0, 0}), FrameBytes(0, 0, 0, 7).End());
  // The header keeps the low 16 bits of the centre.
  EXPECT_EQ(Encode(MakeBitmap(2, 2), {70000, -70000}),
            FrameBytes(70000 & 0xFFFF, -70000 & 0xFFFF, 2, 2).End());
}

TEST(EncodeFrame, RunsCloseAtBackgroundAndAtRowEnds) {
  // Row 0: a run split by one background pixel; rows 0 and 1: drawn to the row's end and from
  // the next row's start, which must be two runs.
  const Bitmap bitmap = BitmapFromRows({"ab.bb", "ba.W."}, "ab", {0x0000FF, 0x00FF00});
  const std::uint32_t y0 = 1024 - 2, y1 = 1024 - 1;  // row - 0 - height
  EXPECT_EQ(Encode(bitmap, {0, 0}), FrameBytes(0, 0, 5, 2)
                                        .Run(0u << 22 | y0 << 12 | 2u, {1, 2})
                                        .Run(3u << 22 | y0 << 12 | 2u, {2, 2})
                                        .Run(0u << 22 | y1 << 12 | 2u, {2, 1})
                                        .End());
}

// A drawn colour for every number, never background.
std::uint32_t DistinctColor(int n) {
  const int r = 8 * (1 + n % 30), g = 8 * (1 + (n / 30) % 30), b = 8 * (1 + n / 900);
  return static_cast<std::uint32_t>(r | g << 8 | b << 16);
}

TEST(EncodeFrame, PaletteFillsTo255ThenCountsEveryLostPixel) {
  // 300 distinct colours, then the first colour again and the 256th colour again.
  Bitmap bitmap = MakeBitmap(302, 1);
  for (int n = 0; n < 300; ++n) bitmap.Row(0)[n] = DistinctColor(n);
  bitmap.Row(0)[300] = DistinctColor(0);
  bitmap.Row(0)[301] = DistinctColor(255);
  Palette palette;
  palette.Reset();
  std::uint64_t problems = 0;
  const auto bytes = Encode(bitmap, {0, 0}, palette, problems);

  EXPECT_EQ(palette.count, 256);
  EXPECT_EQ(palette.entries[0], 0);
  EXPECT_EQ(palette.entries[255], ToColor555(DistinctColor(254)));
  EXPECT_EQ(problems, 45u + 1u);  // colours 255..299 once each, and colour 255 again
  EXPECT_EQ(palette.LostColors(), 45);
  const std::uint8_t* indices = bytes.data() + 8 + 4;
  EXPECT_EQ(indices[0], 1);
  EXPECT_EQ(indices[254], 255);
  EXPECT_EQ(indices[255], 0);
  EXPECT_EQ(indices[299], 0);
  EXPECT_EQ(indices[300], 1);  // an indexed colour still finds its own index
  EXPECT_EQ(indices[301], 0);
}

TEST(EncodeFrame, FramesOfOneActionShareThePalette) {
  Palette palette;
  palette.Reset();
  std::uint64_t problems = 0;
  const Bitmap first = BitmapFromRows({"ab"}, "ab", {0x0000FF, 0x00FF00});
  const Bitmap second = BitmapFromRows({"cb"}, "bc", {0x00FF00, 0xFF0000});
  Encode(first, {0, 0}, palette, problems);
  const auto bytes = Encode(second, {0, 0}, palette, problems);
  EXPECT_EQ(bytes, FrameBytes(0, 0, 2, 1).Run(0u << 22 | 1023u << 12 | 2u, {3, 2}).End());
  EXPECT_EQ(palette.count, 4);
}

TEST(EncodeFrame, RefusesWhatTheFormatCannotHoldAndLeavesTheAreaAlone) {
  struct Case {
    const char* what;
    Bitmap bitmap;
    Center center;
    const char* message;  // a part of the error text
  };
  Bitmap longRun = MakeBitmap(1100, 2);
  for (std::uint32_t x = 0; x < 1025; ++x) longRun.Row(1)[x] = kRed8;
  Bitmap farRight = MakeBitmap(1200, 1);
  farRight.Row(0)[1100] = kRed8;
  Bitmap deep = MakeBitmap(1, 1100);
  deep.Row(0)[0] = kRed8;  // y offset 0 - 0 - 1100
  const Case cases[] = {
      {"too wide", MakeBitmap(65536, 0), {0, 0}, "is 65536 x 0 pixels"},
      {"too high", MakeBitmap(0, 65536), {0, 0}, "at most 65535"},
      {"1025 drawn pixels", longRun, {0, 0}, "row 1 has more than 1024 drawn pixels"},
      {"x offset 1100", farRight, {0, 0}, "pixel (1100, 0) has x offset 1100"},
      {"x offset -1025", MakeBitmap(1, 1, kRed8), {1025, 0}, "x offset -1025"},
      {"y offset -1100", deep, {0, 0}, "y offset -1100"},
      {"y offset 1024", MakeBitmap(1, 1, kRed8), {0, -1025}, "y offset 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteStore area;
    area.Write("keep", 4);
    Palette palette;
    palette.Reset();
    std::uint64_t problems = 0;
    try {
      EncodeFrame(c.bitmap, c.center, palette, problems, area, "/anim/3_0.bmp");
      ADD_FAILURE() << "no error";
    } catch (const EncodeError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("/anim/3_0.bmp: ", 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(area.Size(), 4u);
  }
  // Exactly 1024 drawn pixels in a row is one run.
  Bitmap limit = MakeBitmap(1024, 1, kRed8);
  EXPECT_EQ(Encode(limit, {0, 0}).size(), 8u + 4u + 1024u + 4u);
}

// The encoder as the format describes it: one pixel at a time, a linear palette search and a
// 1024-byte run buffer. The real encoder must give the same bytes.
std::vector<std::uint8_t> PlainEncode(const Bitmap& bitmap, Center center, Palette& palette,
                                      std::uint64_t& problems) {
  ByteStore area;
  area.WriteU16(static_cast<std::uint16_t>(center.x));
  area.WriteU16(static_cast<std::uint16_t>(center.y));
  area.WriteU16(static_cast<std::uint16_t>(bitmap.width));
  area.WriteU16(static_cast<std::uint16_t>(bitmap.height));
  std::uint8_t run[1024];
  int length = 0;
  const int height = static_cast<int>(bitmap.height);
  auto emit = [&](int y, int first) {
    int xo = first - center.x, yo = y - center.y - height;
    if (xo < 0) xo += 1024;
    if (yo < 0) yo += 1024;
    area.WriteU32(static_cast<std::uint32_t>(yo) << 12 | static_cast<std::uint32_t>(length) |
                  static_cast<std::uint32_t>(xo) << 22);
    area.Write(run, static_cast<std::size_t>(length));
    length = 0;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < static_cast<int>(bitmap.width); ++x) {
      const Color555 c =
          ToColor555(bitmap.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
      if (c == 0 || c == 0x7FFF) {
        if (length > 0) emit(y, x - length);
      } else {
        int index = 0;
        while (index < palette.count && palette.entries[index] != c) ++index;
        if (index == palette.count) {
          if (palette.count < 256) {
            palette.entries[palette.count++] = c;
          } else {
            index = 0;
            ++problems;
          }
        }
        run[length++] = static_cast<std::uint8_t>(index);
      }
      if (x == static_cast<int>(bitmap.width) - 1 && length > 0) emit(y, x + 1 - length);
    }
  }
  area.WriteU32(0x7FFF7FFF);
  return {area.Bytes().begin(), area.Bytes().end()};
}

TEST(EncodeFrame, SameBytesAsThePlainPixelByPixelEncoder) {
  std::mt19937 random(12345);
  // Colour pools of different sizes so that some actions overflow the palette.
  for (int poolSize : {3, 60, 400}) {
    SCOPED_TRACE(poolSize);
    std::vector<std::uint32_t> pool;
    for (int n = 0; n < poolSize; ++n) pool.push_back(random() & 0xFFFFFF);
    pool.push_back(0);
    pool.push_back(0xFFFFFF);
    // Next to the background rule's edges, so that stretches end (or go on) at every place
    // among the pixels the encoder reads four at a time; the top byte is not colour.
    for (std::uint32_t edge : {0x070707u, 0xF8F8F8u, 0xF7F8F8u, 0x080000u, 0xFF070707u}) {
      pool.push_back(edge);
    }
    Palette fast, plain;
    fast.Reset();
    plain.Reset();
    std::uint64_t fastProblems = 0, plainProblems = 0;
    for (int frame = 0; frame < 4; ++frame) {
      Bitmap bitmap = MakeBitmap(1 + random() % 90, random() % 70);
      for (auto& pixel : bitmap.pixels) pixel = pool[random() % pool.size()];
      const Center center{static_cast<int>(random() % 80), static_cast<int>(random() % 80) - 40};
      ASSERT_EQ(Encode(bitmap, center, fast, fastProblems),
                PlainEncode(bitmap, center, plain, plainProblems));
      ASSERT_EQ(fastProblems, plainProblems);
      ASSERT_EQ(fast.count, plain.count);
      ASSERT_EQ(fast.entries, plain.entries);
    }
  }
}

// Drawn stretches of every length at every place in rows whose widths lie on either side of the
// widths the encoder reads at once, each ended by a background pixel of every kind, with their
// colours already in the palette. The background is of one kind, or of every kind in turn.
TEST(EncodeFrame, StretchesOfEveryLengthAndPlaceMatchThePlainEncoder) {
  const std::uint32_t kBackgrounds[] = {0xFFFFFF, 0x000000, 0xF8F8F8, 0x070707, 0xFF070707};
  constexpr std::size_t kKinds = std::size(kBackgrounds);
  Palette fast, plain;
  fast.Reset();
  plain.Reset();
  std::uint64_t fastProblems = 0, plainProblems = 0;
  for (std::uint32_t width :
       {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 33u, 40u, 47u, 48u, 49u, 65u}) {
    for (std::size_t kind = 0; kind <= kKinds; ++kind) {
      for (std::uint32_t first = 0; first < width; ++first) {
        for (std::uint32_t length = 1; first + length <= width; ++length) {
          SCOPED_TRACE(::testing::Message() << width << " wide, background "
                                            << (kind < kKinds ? std::to_string(kind) : "mixed")
                                            << ", from " << first << ", " << length << " long");
          Bitmap bitmap = MakeBitmap(width, 2);
          for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
              bitmap.Row(y)[x] = kBackgrounds[kind < kKinds ? kind : (x + y) % kKinds];
            }
          }
          for (std::uint32_t x = first; x < first + length; ++x) {
            bitmap.Row(0)[x] = DistinctColor(static_cast<int>(x % 5));
            bitmap.Row(1)[width - 1 - x] = DistinctColor(static_cast<int>(x % 3));
          }
          ASSERT_EQ(Encode(bitmap, {0, 0}, fast, fastProblems),
                    PlainEncode(bitmap, {0, 0}, plain, plainProblems));
        }
      }
    }
  }
  EXPECT_EQ(fast.count, 6);
  EXPECT_EQ(fast.entries, plain.entries);
}

// A colour that has no slot yet, at every place in a stretch of colours that have theirs, takes
// the next slot; once the palette is full it is written as 0 and counted.
TEST(EncodeFrame, AColourNewToThePaletteAnywhereInAStretch) {
  for (int known : {5, 255}) {
    for (std::uint32_t length = 1; length <= 40; ++length) {
      for (std::uint32_t place = 0; place < length; ++place) {
        SCOPED_TRACE(::testing::Message()
                     << known << " colours known, " << length << " long, new colour at " << place);
        Palette fast, plain;
        fast.Reset();
        plain.Reset();
        std::uint64_t fastProblems = 0, plainProblems = 0;
        Bitmap earlier = MakeBitmap(static_cast<std::uint32_t>(known), 1);
        for (int n = 0; n < known; ++n) earlier.Row(0)[n] = DistinctColor(n);
        Encode(earlier, {0, 0}, fast, fastProblems);
        PlainEncode(earlier, {0, 0}, plain, plainProblems);

        Bitmap bitmap = MakeBitmap(length + 1, 1, 0xFFFFFF);
        for (std::uint32_t x = 0; x < length; ++x) {
          bitmap.Row(0)[x] = DistinctColor(static_cast<int>(x % 4));
        }
        bitmap.Row(0)[place] = DistinctColor(300);
        ASSERT_EQ(Encode(bitmap, {0, 0}, fast, fastProblems),
                  PlainEncode(bitmap, {0, 0}, plain, plainProblems));
        ASSERT_EQ(fastProblems, plainProblems);
        ASSERT_EQ(fast.count, plain.count);
        ASSERT_EQ(fast.entries, plain.entries);
      }
    }
  }
}

// Wide frames, whose rows fill the buffer that gathers the runs of several rows once or more
// per row, give the plain encoder's bytes.
TEST(EncodeFrame, WideFramesMatchThePlainEncoder) {
  std::mt19937 random(777);
  for (std::uint32_t width : {1000u, 3000u, 7000u}) {
    SCOPED_TRACE(width);
    // Drawn pixels only where run offsets fit, and half of those background, so that no stretch
    // comes near the longest run.
    const Center center{static_cast<int>(width / 2), 5};
    Bitmap bitmap = MakeBitmap(width, 12, 0xFFFFFF);
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
      for (std::uint32_t x = width / 2 - 500; x < width / 2 + 500; ++x) {
        if (random() % 2 == 0) bitmap.Row(y)[x] = DistinctColor(static_cast<int>(random() % 20));
      }
    }
    Palette fast, plain;
    fast.Reset();
    plain.Reset();
    std::uint64_t fastProblems = 0, plainProblems = 0;
    ASSERT_EQ(Encode(bitmap, center, fast, fastProblems),
              PlainEncode(bitmap, center, plain, plainProblems));
  }
}

}  // namespace
}  // namespace orvane
