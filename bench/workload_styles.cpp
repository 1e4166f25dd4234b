/*
 * Draws benchmark frames pixel by pixel in integer arithmetic. DrawPixelArt asks InSprite about a
 * pixel and its four neighbours, then picks the outline or a dithered shade; DrawNoise and
 * DrawManyColors share ForEachInDisc for the shape and NoiseRandom for the sequence. Pixels
 * outside the shape keep the background that was filled in first. Random values are taken in
 * visiting order, so changing the loops or the seed changes a frame's bytes.
 */
#include "bench/workload_styles.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace orvane::bench {
namespace {

// xorshift32: the same sequence on every platform.
class Random {
 public:
  // Zero would stay zero through the three shifts and give the same value for ever, so it is
  // swapped for a nonzero constant.
  explicit Random(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Thresholds 0 to 15, one each per 4 x 4 tile: a steady remainder of r sixteenths takes the upper
// shade in r of the 16 cells.
constexpr std::array<std::array<int, 4>, 4> kBayer = {
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

constexpr std::uint8_t kOutline = 1;
constexpr int kShades = 8;  // shades per ramp
// Index 1 is the outline, which leaves 199 colours: 199 / 8 gives 24 whole ramps.
constexpr int kRamps = (kFigureColors - 1) / kShades;

// Whether (x, y) lies in the sprite: a head over an oval body whose bottom sways with `frame`.
bool InSprite(int x, int y, int width, int height, int frame) {
  const int sway = (frame % 6) - 3;
  const int cx = width / 2;
  const int headRadius = width / 5;
  const int headY = headRadius + 2;
  const int hx = x - cx;
  const int hy = y - headY;
  if (hx * hx + hy * hy <= headRadius * headRadius) return true;
  const int top = headY + headRadius - 2;
  if (y < top || y >= height - 2) return false;
  const int along = (y - top) * 16 / (height - 2 - top);  // 0..15 down the body
  // Widest halfway down: at width 56 it is 21 at the top, 25 at along 8 and 22 at along 15.
  const int halfWidth = width / 2 - 3 - (along < 8 ? 8 - along : along - 8) / 2;
  const int bodyX = cx + sway * along / 16;
  return x >= bodyX - halfWidth && x <= bodyX + halfWidth;
}

}  // namespace

FrameSize PixelArtSize(int action) {
  return {56 + static_cast<std::uint32_t>(action * 7 % 24),
          96 + static_cast<std::uint32_t>(action * 5 % 16)};
}

IndexedFrame DrawPixelArt(int action, int frame) {
  const FrameSize size = PixelArtSize(action);
  IndexedFrame out;
  out.width = size.width;
  out.height = size.height;
  out.indices.assign(std::size_t{size.width} * size.height, 0);
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  const auto inside = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && InSprite(x, y, w, h, frame);
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!inside(x, y)) continue;
      std::uint8_t& index = out.indices[static_cast<std::size_t>(y * w + x)];
      if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)) {
        index = kOutline;
        continue;
      }
      // Bands of material down the sprite, each lit from the left: the light level falls
      // across the row and ordered dithering mixes the two nearest shades.
      const int ramp = (y / 7 + action + frame / 4) % kRamps;
      const int light = (w - x) * (kShades - 1) * 16 / w + y % 5;
      // The quotient is the lower shade and the remainder decides the dither. At width 56, row 40,
      // x 28 has light 56, that is 3 with remainder 8 over threshold 0, so shade 4; x 29 has light
      // 54, remainder 6 under threshold 8, so shade 3.
      const int shade = light / 16 + (light % 16 > kBayer[y & 3][x & 3] ? 1 : 0);
      // The highest index is 2 + 23 * 8 + 7 = 193, inside the action's 200 colours; a shade of 8
      // would spill into the next ramp, hence the test.
      index = static_cast<std::uint8_t>(2 + ramp * kShades + (shade < kShades ? shade : 0));
    }
  }
  return out;
}

namespace {

// Calls draw(x, y) for every pixel of the disc in a `size` x `size` frame, row by row.
template <typename Draw>
void ForEachInDisc(std::uint32_t size, Draw&& draw) {
  const int center = static_cast<int>(size) / 2;
  const int radius = static_cast<int>(size) * 9 / 20;
  for (int y = 0; y < static_cast<int>(size); ++y) {
    for (int x = 0; x < static_cast<int>(size); ++x) {
      const int dx = x - center;
      const int dy = y - center;
      if (dx * dx + dy * dy <= radius * radius) draw(x, y);
    }
  }
}

Random NoiseRandom(int action, int frame) {
  return Random(0xC0FFEEu ^ (static_cast<std::uint32_t>(action) * 65537u +
                             static_cast<std::uint32_t>(frame) * 977u));
}

}  // namespace

IndexedFrame DrawNoise(int action, int frame, std::uint32_t size) {
  IndexedFrame out;
  out.width = size;
  out.height = size;
  out.indices.assign(std::size_t{size} * size, 0);
  Random random = NoiseRandom(action, frame);
  ForEachInDisc(size, [&](int x, int y) {
    out.indices[static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(1 + random.Next() % kFigureColors);
  });
  return out;
}

Bitmap DrawManyColors(int action, int frame, std::uint32_t size) {
  Bitmap out;
  out.Resize(size, size);
  std::fill(out.pixels.begin(), out.pixels.end(), kWhite);
  Random random = NoiseRandom(action, frame);
  // Repeats the top bits in the low ones so that the range ends stay exact: 0 gives 0 and 31 gives
  // 248 | 7 = 255.
  const auto widen = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
  ForEachInDisc(size, [&](int x, int y) {
    const std::uint32_t c = random.Next() & 0x7FFF;
    out.pixels[static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)] =
        widen(c >> 10) | widen((c >> 5) & 31) << 8 | widen(c & 31) << 16;
  });
  return out;
}

}  // namespace orvane::bench
