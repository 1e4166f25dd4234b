// The GIF writer, read back with stb_image: every pixel of every image, colour tables, the
// transparent index, disposal and the LZW stream across its clear codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/gif_writer.h"
#include "platform/errors.h"
#include "platform/integers.h"

#define STBI_ONLY_GIF
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The frames of a GIF as stb_image composes them: RGBA, frame after frame.
struct Decoded {
  int width = 0;
  int height = 0;
  int frames = 0;
  std::vector<int> delays;  // milliseconds
  Bytes rgba;
  // Frames lie back to back, four bytes a pixel, row by row. In a 4 x 3 animation Pixel(1, 1, 1)
  // is at ((1 * 3 + 1) * 4 + 1) * 4 = byte 68. Nothing is range-checked, so callers assert the
  // frame count and size first.
  const std::uint8_t* Pixel(int frame, int x, int y) const {
    return rgba.data() + ((static_cast<std::size_t>(frame) * height + y) * width + x) * 4;
  }
};

// ADD_FAILURE marks the test as failed but does not leave it, so on undecodable input the caller
// still gets a Decoded whose rgba is empty. The ASSERTs on the frame count in the callers stop
// them before they read a pixel.
Decoded Decode(const Bytes& gif) {
  Decoded out;
  int* delays = nullptr;
  int channels = 0;
  // The last argument asks for four channels, so the buffer holds RGBA whatever the file itself
  // has; Pixel() and the size computed below rely on that.
  stbi_uc* pixels = stbi_load_gif_from_memory(gif.data(), static_cast<int>(gif.size()), &delays,
                                              &out.width, &out.height, &out.frames, &channels, 4);
  if (pixels == nullptr) {
    ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
    return out;
  }
  out.rgba.assign(pixels,
                  pixels + static_cast<std::size_t>(out.frames) * out.width * out.height * 4);
  out.delays.assign(delays, delays + out.frames);
  // stb_image hands both buffers to the caller. No STBI_MALLOC is defined here, so its default
  // malloc made the delays and std::free is the matching release.
  stbi_image_free(pixels);
  std::free(delays);
  return out;
}

// Red counts up, green counts down and blue is half of red: entry 3 is {3, 252, 1}. Up to 256
// entries are distinct, so a wrong index shows as a wrong colour. Entry 256 wraps to the value of
// entry 0, which does no harm to the tests that only need a table of 257.
std::vector<GifColor> Grey(int count) {
  std::vector<GifColor> colors;
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    colors.push_back({v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)});
  }
  return colors;
}

// Pseudo-random indices below `count`: long enough streams fill the 4096 codes several times.
std::vector<std::uint8_t> Noise(std::size_t size, int count, std::uint32_t seed) {
  std::vector<std::uint8_t> indices(size);
  for (std::uint8_t& index : indices) {
    // Unsigned arithmetic wraps by definition, so one seed gives the same stream on every
    // platform.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, hence the shift before the
    // remainder. `count` must be 1 to 256: zero would divide by zero, and more would not fit the
    // byte.
    index = static_cast<std::uint8_t>((seed >> 16) % static_cast<std::uint32_t>(count));
  }
  return indices;
}

void ExpectColor(const std::uint8_t* pixel, GifColor color, std::uint8_t alpha) {
  EXPECT_EQ(pixel[0], color.red);
  EXPECT_EQ(pixel[1], color.green);
  EXPECT_EQ(pixel[2], color.blue);
  EXPECT_EQ(pixel[3], alpha);
}

// Every table size (so every minimum code size), with streams that are short, run-heavy and
// long enough for clear codes; each image fills the screen without transparency.
TEST(GifWriter, IndicesComeBackForEveryTableSizeAndStream) {
  struct Case {
    int colors;
    std::uint16_t width;
    std::uint16_t height;
    int pattern;  // 0 noise, 1 one colour, 2 stripes
  };
  // A GIF colour table holds a power of two of entries, so 3, 5 and 17 colours exercise the
  // padding (17 takes a table of 32), while 2, 4, 16, 128 and 256 fill theirs exactly.
  const Case cases[] = {
      {1, 1, 1, 1},       {2, 3, 2, 0},       {3, 17, 5, 0},     {4, 64, 64, 2},
      {5, 31, 9, 0},      {16, 200, 150, 0},  {17, 40, 40, 2},   {128, 300, 200, 0},
      {255, 640, 480, 0}, {256, 512, 512, 0}, {256, 1000, 3, 1}, {256, 301, 307, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colors) + " colours, " + std::to_string(c.width) + " x " +
                 std::to_string(c.height) + ", pattern " + std::to_string(c.pattern));
    const std::size_t size = std::size_t{c.width} * c.height;
    std::vector<std::uint8_t> indices =
        Noise(size, c.colors, 7u + static_cast<std::uint32_t>(c.colors));
    for (std::size_t i = 0; i < size; ++i) {
      // The highest index of the table, repeated over the whole image, gives the longest runs.
      if (c.pattern == 1) indices[i] = static_cast<std::uint8_t>(c.colors - 1);
      // Each index lasts seven pixels, counted on across row ends. With 17 colours, pixel 119 = 7
      // * 17 starts again at index 0.
      if (c.pattern == 2)
        indices[i] = static_cast<std::uint8_t>((i / 7) % static_cast<std::size_t>(c.colors));
    }
    const std::vector<GifColor> table = Grey(c.colors);
    GifWriter writer(c.width, c.height, table);
    GifImage image;
    image.width = c.width;
    image.height = c.height;
    image.indices = indices;
    writer.Add(image);
    const Decoded decoded = Decode(writer.Finish());
    // These must be ASSERTs: the loop below reads `size` pixels and would run past the buffer if
    // the decoded picture were smaller.
    ASSERT_EQ(decoded.frames, 1);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    // Mismatches are counted and checked once; an EXPECT for each pixel could print 307200
    // failures for the 640 x 480 case.
    int wrong = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t* pixel = decoded.rgba.data() + i * 4;
      const GifColor expected = table[indices[i]];
      if (pixel[0] != expected.red || pixel[1] != expected.green || pixel[2] != expected.blue ||
          pixel[3] != 255) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Frames with a transparent index, disposal "restore to background", sub-rectangles, a local
// table in the middle, the delays, and the loop extension.
TEST(GifWriter, AnimationWithTransparencyLocalTablesAndDelays) {
  const std::vector<GifColor> global = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
  GifWriter writer(4, 3, global);
  GifImage first;
  first.width = 4;
  first.height = 3;
  first.indices = {1, 0, 2, 0, 0, 0, 0, 0, 2, 2, 2, 1};
  // Index 0 has a colour in the table, black, but as the transparent index it must decode to alpha
  // 0.
  first.transparent = 0;
  first.delayCentiseconds = 10;
  writer.Add(first);
  GifImage second;  // a 2 x 1 image at (1, 1), its own table
  second.left = 1;
  second.top = 1;
  second.width = 2;
  second.height = 1;
  // Index 1 is magenta in the local table and red in the global one, so the check of pixel (1, 1)
  // also tells which table was used. Index 2 is this image's transparent index, though it was an
  // opaque green in the first.
  second.indices = {1, 2};
  second.localColors = {{9, 9, 9}, {255, 0, 255}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  second.transparent = 2;
  second.delayCentiseconds = 25;
  writer.Add(second);

  const Bytes gif = writer.Finish();
  // The header takes 6 bytes and the screen descriptor 7, together 13. The three global colours
  // are padded to four entries of 3 bytes, which is 12 more, and the loop extension follows at
  // once with its 19 bytes.
  const std::string loop(gif.begin() + 13 + 12,
                         gif.begin() + 13 + 12 + 19);  // after a 4-entry table
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(loop, std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
  EXPECT_EQ(gif.back(), 0x3B);

  const Decoded decoded = Decode(gif);
  ASSERT_EQ(decoded.frames, 2);
  // The writer takes hundredths of a second and stb_image reports milliseconds: 10 becomes 100 and
  // 25 becomes 250.
  EXPECT_EQ(decoded.delays, (std::vector<int>{100, 250}));
  ExpectColor(decoded.Pixel(0, 0, 0), global[1], 255);
  ExpectColor(decoded.Pixel(0, 1, 0), {}, 0);
  ExpectColor(decoded.Pixel(0, 0, 2), global[2], 255);
  ExpectColor(decoded.Pixel(0, 3, 2), global[1], 255);
  // The first frame was cleared: only the second image's one opaque pixel remains.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      if (x == 1 && y == 1) {
        ExpectColor(decoded.Pixel(1, x, y), {255, 0, 255}, 255);
      } else {
        EXPECT_EQ(decoded.Pixel(1, x, y)[3], 0);
      }
    }
  }
}

TEST(GifWriter, RefusesWhatTheFormatCannotHold) {
  EXPECT_THROW(GifWriter(0, 5, Grey(2)), Error);
  EXPECT_THROW(GifWriter(5, 5, {}), Error);
  EXPECT_THROW(GifWriter(5, 5, Grey(257)), Error);

  struct Case {
    const char* name;
    GifImage image;
  };
  // The transparent index and the local table keep the defaults of GifImage; the cases that need
  // them set them after being added to the list.
  const auto image = [](std::uint16_t left, std::uint16_t top, std::uint16_t width,
                        std::uint16_t height, std::vector<std::uint8_t> indices) {
    GifImage result;
    result.left = left;
    result.top = top;
    result.width = width;
    result.height = height;
    result.indices = std::move(indices);
    return result;
  };
  // Each image breaks one rule for a 5 x 5 screen and a table of three colours: 4 + 2 = 6 passes
  // the right edge, 5 + 1 = 6 the bottom, and 2 x 2 pixels need four indices, not three. Index 3
  // is refused although the padded table has four entries: the limit is the number of colours
  // given.
  std::vector<Case> cases = {
      {"empty", image(0, 0, 0, 1, {})},
      {"past the right edge", image(4, 0, 2, 1, {0, 0})},
      {"past the bottom", image(0, 5, 1, 1, {0})},
      {"too few indices", image(0, 0, 2, 2, {0, 0, 0})},
      {"index outside the table", image(0, 0, 1, 1, {3})},
  };
  cases.push_back({"transparent index outside the table", image(0, 0, 1, 1, {0})});
  cases.back().image.transparent = 3;
  cases.push_back({"local table too long", image(0, 0, 1, 1, {0})});
  cases.back().image.localColors = Grey(257);
  // Index 2 exists in the global table of three, but the image brings a table of two, and that is
  // the one its indices are held against.
  cases.push_back({"index outside the local table", image(0, 0, 1, 1, {2})});
  cases.back().image.localColors = Grey(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifWriter writer(5, 5, Grey(3));
    // Finish() is called on a writer without images and again after the refused Add(). Equal bytes
    // show that Add() leaves nothing behind when it throws, so it has to check an image before it
    // appends any part of it.
    const Bytes before = writer.Finish();
    EXPECT_THROW(writer.Add(c.image), Error);
    EXPECT_EQ(writer.Finish(), before);
  }
}

}  // namespace
}  // namespace orvane
