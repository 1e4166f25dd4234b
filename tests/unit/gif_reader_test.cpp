// The GIF reader: frames composited with their disposals as browsers show them, the LZW stream
// across code widths and clear codes, interlaced rows, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/animation_file.h"
#include "image/gif_reader.h"
#include "image/gif_writer.h"
#include "platform/errors.h"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kName = "/x/run.gif";

const std::vector<GifColor> kColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;

GifImage Image(std::uint16_t left, std::uint16_t width, std::vector<std::uint8_t> indices,
               GifDisposal disposal) {
  GifImage image;
  image.left = left;
  image.width = width;
  image.height = static_cast<std::uint16_t>(indices.size() / width);
  image.indices = std::move(indices);
  image.disposal = disposal;
  return image;
}

std::vector<std::uint32_t> Frame(GifFile& file, std::uint32_t frame) {
  Bitmap out;
  file.RenderFrame(frame, out);
  return out.pixels;
}

TEST(GifReader, FramesAreCompositedWithTheirDisposals) {
  const auto restorePrevious = static_cast<GifDisposal>(3);
  GifWriter writer(3, 1, kColors);
  writer.Add(Image(0, 3, {0, 0, 0}, GifDisposal::kNone));
  writer.Add(Image(1, 1, {1}, GifDisposal::kRestoreBackground));
  GifImage over = Image(0, 2, {2, 3}, restorePrevious);
  over.transparent = 3;
  writer.Add(over);
  writer.Add(Image(2, 1, {1}, GifDisposal::kNone));
  GifFile file(writer.Finish(), kName);
  ASSERT_EQ(file.FrameCount(), 4u);
  const std::vector<std::vector<std::uint32_t>> expected = {
      {kRed, kRed, kRed},
      {kRed, kGreen, kRed},
      {kBlue, 0, kRed},   // the green pixel's area cleared; the transparent pixel shows that
      {kRed, 0, kGreen},  // the screen from before the blue image, then green on the right
  };
  for (std::uint32_t frame = 0; frame < expected.size(); ++frame) {
    EXPECT_EQ(Frame(file, frame), expected[frame]) << "frame " << frame;
  }
  EXPECT_EQ(Frame(file, 1), expected[1]) << "an earlier frame again";
}

TEST(GifReader, LongStreamsAndInterlacedRows) {
  std::vector<GifColor> table(256);
  for (int i = 0; i < 256; ++i) table[i] = {static_cast<std::uint8_t>(i), 1, 2};
  constexpr std::uint16_t kSide = 128;
  std::vector<std::uint8_t> indices(kSide * kSide);
  std::uint32_t seed = 12345;
  for (std::uint8_t& index : indices) {
    seed = seed * 1103515245u + 12345u;
    index = static_cast<std::uint8_t>((seed >> 16) % 7 == 0 ? 1 : (seed >> 8));
  }
  GifWriter writer(kSide, kSide, table);
  GifImage image = Image(0, kSide, indices, GifDisposal::kNone);
  writer.Add(image);
  const Bytes plain = writer.Finish();
  GifFile file(plain, kName);
  const std::vector<std::uint32_t> pixels = Frame(file, 0);
  ASSERT_EQ(pixels.size(), indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    ASSERT_EQ(pixels[i], 0x020100u | indices[i]) << "pixel " << i;
  }

  // The same data marked interlaced: stored row r lands on the row the four passes give it.
  Bytes interlaced = plain;
  const std::size_t descriptor = 13 + 3 * 256 + 19 + 8;
  ASSERT_EQ(interlaced[descriptor], 0x2C);
  interlaced[descriptor + 9] |= 0x40;
  GifFile laced(interlaced, kName);
  const std::vector<std::uint32_t> rows = Frame(laced, 0);
  std::vector<std::uint32_t> order;
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
    for (int y = start; y < kSide; y += step) order.push_back(static_cast<std::uint32_t>(y));
  }
  for (std::size_t stored = 0; stored < kSide; ++stored) {
    for (std::size_t x = 0; x < kSide; ++x) {
      ASSERT_EQ(rows[order[stored] * kSide + x], pixels[stored * kSide + x]) << "row " << stored;
    }
  }
}

// Image data whose strings are long runs (so codes are made from the code just read, one pixel
// back and many), image data for more or fewer pixels than the image has, and images that lie
// partly off the screen: each file changed after writing, and the pixels the change leaves.
TEST(GifReader, RunsImageDataLongerOrShorterAndImagesPartlyOffTheScreen) {
  constexpr std::uint16_t kWidth = 60;
  constexpr std::uint16_t kHeight = 20;
  // Runs of 1 to 40 pixels, a run of 300 after each forty, the four colours in turn; one row
  // more than the image has, for the data that runs long.
  std::vector<std::uint8_t> indices;
  for (int run = 1; indices.size() < kWidth * (kHeight + 1); ++run) {
    const auto length = static_cast<std::size_t>(run % 41 == 0 ? 300 : run % 41);
    indices.insert(indices.end(), length, static_cast<std::uint8_t>(run % 4));
  }
  indices.resize(kWidth * (kHeight + 1));
  const std::uint32_t colorOf[4] = {kRed, kGreen, kBlue, 0x090909};
  // The written image's pixel at (x, y), or 0 outside it.
  const auto written = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight + 1) return 0;
    return colorOf[indices[static_cast<std::size_t>(y * kWidth + x)]];
  };
  const auto setU16 = [](Bytes& file, std::size_t at, std::uint16_t value) {
    file.at(at) = static_cast<std::uint8_t>(value);
    file.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
  };
  // Screen size at byte 6; the image descriptor after the 4-colour table, the loop extension
  // and the graphic control block; its left, top, width and height from its second byte.
  constexpr std::size_t kDescriptor = 13 + 3 * 4 + 19 + 8;
  struct Case {
    const char* name;
    std::uint16_t rowsWritten;
    std::function<void(Bytes&)> change;
    std::uint16_t screenWidth, screenHeight;
    std::function<std::uint32_t(std::int64_t, std::int64_t)> pixel;
  };
  const std::vector<Case> cases = {
      {"as written", kHeight, [](Bytes&) {}, kWidth, kHeight, written},
      {"image data for a row more than the image", kHeight + 1,
       [&](Bytes& f) {
         setU16(f, 8, kHeight);
         setU16(f, kDescriptor + 7, kHeight);
       },
       kWidth, kHeight, written},
      {"image data for a row fewer than the image", kHeight,
       [&](Bytes& f) {
         setU16(f, 8, kHeight + 1);
         setU16(f, kDescriptor + 7, kHeight + 1);
       },
       kWidth, kHeight + 1,
       [&](std::int64_t x, std::int64_t y) { return y < kHeight ? written(x, y) : 0u; }},
      {"a screen narrower and shorter than the image", kHeight,
       [&](Bytes& f) {
         setU16(f, 6, kWidth - 9);
         setU16(f, 8, kHeight - 5);
       },
       kWidth - 9, kHeight - 5, written},
      {"an image moved right and down, partly off the screen", kHeight,
       [&](Bytes& f) {
         setU16(f, kDescriptor + 1, 35);
         setU16(f, kDescriptor + 3, 4);
       },
       kWidth, kHeight, [&](std::int64_t x, std::int64_t y) { return written(x - 35, y - 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifWriter writer(kWidth, c.rowsWritten, kColors);
    writer.Add(
        Image(0, kWidth,
              std::vector<std::uint8_t>(indices.begin(), indices.begin() + kWidth * c.rowsWritten),
              GifDisposal::kNone));
    Bytes file = writer.Finish();
    ASSERT_EQ(file.at(kDescriptor), 0x2C);
    c.change(file);
    GifFile gif(file, kName);
    const std::vector<std::uint32_t> pixels = Frame(gif, 0);
    ASSERT_EQ(pixels.size(), std::size_t{c.screenWidth} * c.screenHeight);
    for (std::int64_t y = 0; y < c.screenHeight; ++y) {
      for (std::int64_t x = 0; x < c.screenWidth; ++x) {
        ASSERT_EQ(pixels[static_cast<std::size_t>(y * c.screenWidth + x)], c.pixel(x, y))
            << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// A 1 x 1 GIF whose image data is `data` (sub-blocks and the final 0), LZW code size 2.
Bytes TinyGif(const Bytes& data) {
  Bytes gif = {'G', 'I', 'F', '8', '9',  'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0,
               0,   255, 255, 255, 0x2C, 0,   0, 0, 0, 1, 0,    1, 0, 0, 2};
  for (const std::uint8_t byte : data) gif.push_back(byte);
  gif.push_back(0x3B);
  return gif;
}

TEST(GifReader, RefusesNamingTheFileAndTheReason) {
  GifWriter writer(2, 1, kColors);
  writer.Add(Image(0, 2, {0, 1}, GifDisposal::kNone));
  const Bytes good = writer.Finish();
  struct Case {
    const char* name;
    Bytes file;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no signature", Bytes(good.begin() + 1, good.end()), "no GIF87a or GIF89a signature"},
      {"cut short", Bytes(good.begin(), good.end() - 6), "file ends early"},
      {"no images", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, "no images"},
      // clear (4), then 7: no code above 3 can follow a clear code.
      {"an LZW code not yet in the table", TinyGif({2, 0x3C, 0x01, 0}), "LZW code 7"},
      {"an unknown block", TinyGif({0, 0x99}), "unknown block 0x99"},
      {"an image larger than a screen may be",
       [] {
         Bytes gif = TinyGif({2, 0x4C, 0x01, 0});
         for (const std::size_t at : {24, 25, 26, 27}) gif[at] = 0xFF;  // 65535 x 65535
         return gif;
       }(),
       "image 0 of 65535 x 65535 pixels is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      GifFile file(c.file, kName);
      Bitmap out;
      file.RenderFrame(0, out);
      ADD_FAILURE() << "accepted";
    } catch (const BitmapError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(std::string(kName) + ": not a valid GIF image (", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST(AnimationFile, TheReaderIsChosenByContentAndAGifIsActionZero) {
  GifWriter writer(1, 1, kColors);
  writer.Add(Image(0, 1, {0}, GifDisposal::kNone));
  writer.Add(Image(0, 1, {1}, GifDisposal::kNone));
  const std::unique_ptr<AnimationFile> gif = OpenAnimationFile(writer.Finish(), "/x/q.aseprite");
  ASSERT_EQ(gif->FrameCount(), 2u);
  const std::vector<AsepriteAction> actions = gif->Actions(65);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].action, 0);
  EXPECT_EQ(actions[0].frames, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_FALSE(gif->HasCenters());
  Bitmap out;
  gif->RenderFrame(1, out);
  EXPECT_EQ(out.pixels, std::vector<std::uint32_t>{kGreen});

  EXPECT_THROW(OpenAnimationFile({'B', 'M', 0, 0, 0, 0, 0}, "/x/q.gif"), BitmapError);
}

}  // namespace
}  // namespace orvane
