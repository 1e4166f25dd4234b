#include "tests/support/shaded_actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace orvane::testing {

namespace {

// Positions are in eighths of a pixel; each pixel is sampled at 4 x 4 points.
constexpr int kSub = 8;
constexpr int kSamples = 4;

struct Color {
  int r = 0;
  int g = 0;
  int b = 0;
};

// What colours a disc's surface before the light falls on it.
enum class Surface {
  kPlain,     // `base` everywhere
  kGradient,  // `base` at the top left to `other` at the bottom right
  kHueWheel,  // every hue around the centre, white at the centre, full colour at the rim
};

struct Disc {
  int cx = 0;  // centre and radius, eighths of a pixel
  int cy = 0;
  int radius = 0;
  Surface surface = Surface::kPlain;
  Color base;
  Color other;
  int ambient = 40;  // light where the sphere faces away, 0..256
  int shine = 0;     // strength of the highlight, 0..256
  int grain = 0;     // noise added to each channel of each pixel: -grain..grain
  int turn = 0;      // hue wheel: turned by this much (of 1536) each frame
  Color fadeTo;      // the lit colour moves this far towards `fadeTo`, 0..256
  int fade = 0;
};

struct Scene {
  Color background;
  std::vector<Disc> discs;  // later ones in front
};

// floor(sqrt(v)), exactly. REQUIRES: 0 <= v < 2^52.
std::int64_t IntegerSqrt(std::int64_t v) {
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (root * root > v) --root;
  while ((root + 1) * (root + 1) <= v) ++root;
  return root;
}

int Mix(int a, int b, int t) { return a + (b - a) * t / 256; }  // t: 0..256

// Bilinear: `base` at the top left, `other` at the bottom right, and on the other diagonal
// the average of both with red and blue swapped.
Color GradientSurface(const Disc& d, int dx, int dy) {
  const int span = 2 * d.radius;
  const int u = (dx + d.radius) * 256 / span;
  const int v = (dy + d.radius) * 256 / span;
  const Color cross{(d.base.b + d.other.b) / 2, (d.base.g + d.other.g) / 2,
                    (d.base.r + d.other.r) / 2};
  const auto channel = [&](int a, int b, int c) {
    return std::clamp(Mix(Mix(a, c, u), Mix(c, b, u), v), 0, 255);
  };
  return {channel(d.base.r, d.other.r, cross.r), channel(d.base.g, d.other.g, cross.g),
          channel(d.base.b, d.other.b, cross.b)};
}

// The hue of direction (dx, dy), 0..1535 around the circle (six sectors of 256), from a
// piecewise-linear angle: exact at the axes and diagonals, smooth enough between.
int Hue(int dx, int dy) {
  const int ax = dx < 0 ? -dx : dx;
  const int ay = dy < 0 ? -dy : dy;
  if (ax == 0 && ay == 0) return 0;
  // 0..384 over a quarter turn.
  const int quarter = ay <= ax ? 192 * ay / ax : 384 - 192 * ax / ay;
  const int angle =
      dx >= 0 ? (dy >= 0 ? quarter : 1536 - quarter) : (dy >= 0 ? 768 - quarter : 768 + quarter);
  return angle % 1536;
}

Color HueWheelSurface(const Disc& d, int dx, int dy, int frame) {
  const int hue = (Hue(dx, dy) + d.turn * frame) % 1536;
  const int sector = hue / 256;
  const int t = hue % 256;
  Color full;
  switch (sector) {
    case 0:
      full = {255, t, 0};
      break;
    case 1:
      full = {255 - t, 255, 0};
      break;
    case 2:
      full = {0, 255, t};
      break;
    case 3:
      full = {0, 255 - t, 255};
      break;
    case 4:
      full = {t, 0, 255};
      break;
    default:
      full = {255, 0, 255 - t};
      break;
  }
  const std::int64_t r2 = std::int64_t{dx} * dx + std::int64_t{dy} * dy;
  const auto saturation =
      static_cast<int>(IntegerSqrt(r2 * 65536 / (std::int64_t{d.radius} * d.radius)));
  return {Mix(255, full.r, saturation), Mix(255, full.g, saturation), Mix(255, full.b, saturation)};
}

Color SurfaceColor(const Disc& d, int dx, int dy, int frame) {
  switch (d.surface) {
    case Surface::kPlain:
      return d.base;
    case Surface::kGradient:
      return GradientSurface(d, dx, dy);
    case Surface::kHueWheel:
      return HueWheelSurface(d, dx, dy, frame);
  }
  return d.base;
}

// Light from the upper left and front: (-2, -3, 6) / 7. The highlight's half vector is
// (-2, -3, 13) / sqrt(182).
constexpr int kLightX = -2, kLightY = -3, kLightZ = 6, kLightLength = 7;
constexpr int kHalfX = -2, kHalfY = -3, kHalfZ = 13;
constexpr std::int64_t kHalfLength256 = 3453;  // floor(256 * sqrt(182))

// The colour of a disc, lit as a sphere, at offset (dx, dy) from its centre.
// REQUIRES: inside the disc.
Color LitColor(const Disc& d, int dx, int dy, int frame) {
  const std::int64_t r = d.radius;
  const std::int64_t dz = IntegerSqrt(r * r - std::int64_t{dx} * dx - std::int64_t{dy} * dy);
  const std::int64_t lightDot =
      std::int64_t{kLightX} * dx + std::int64_t{kLightY} * dy + std::int64_t{kLightZ} * dz;
  const std::int64_t diffuse = std::max<std::int64_t>(0, lightDot * 256 / (kLightLength * r));
  const std::int64_t halfDot =
      std::int64_t{kHalfX} * dx + std::int64_t{kHalfY} * dy + std::int64_t{kHalfZ} * dz;
  std::int64_t gloss = std::max<std::int64_t>(0, halfDot * 256 * 256 / (r * kHalfLength256));
  for (int i = 0; i < 4; ++i) gloss = gloss * gloss / 256;  // to the 16th power
  const std::int64_t highlight = gloss * d.shine / 256;
  const std::int64_t light = d.ambient + diffuse * (256 - d.ambient) / 256;
  const Color surface = SurfaceColor(d, dx, dy, frame);
  const auto channel = [&](int base, int fadeTo) {
    const auto lit =
        static_cast<int>(std::clamp<std::int64_t>(base * light / 256 + highlight, 0, 255));
    return Mix(lit, fadeTo, d.fade);
  };
  return {channel(surface.r, d.fadeTo.r), channel(surface.g, d.fadeTo.g),
          channel(surface.b, d.fadeTo.b)};
}

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ (z + 1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

int Grain(int amount, std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
  if (amount == 0) return 0;
  return static_cast<int>(Hash(x, y, salt) % static_cast<std::uint32_t>(2 * amount + 1)) - amount;
}

Disc Plain(int x, int y, int radius, Color base, int ambient, int shine, int grain) {
  Disc d;
  d.cx = x;
  d.cy = y;
  d.radius = radius;
  d.base = base;
  d.ambient = ambient;
  d.shine = shine;
  d.grain = grain;
  return d;
}

Disc Gradient(int x, int y, int radius, Color from, Color to, int shine) {
  Disc d = Plain(x, y, radius, from, 60, shine, 0);
  d.surface = Surface::kGradient;
  d.other = to;
  return d;
}

Disc HueWheel(int x, int y, int radius, int ambient, int shine, int grain, int turn) {
  Disc d = Plain(x, y, radius, {}, ambient, shine, grain);
  d.surface = Surface::kHueWheel;
  d.turn = turn;
  return d;
}

Disc Faded(Disc d, Color to, int fade) {
  d.fadeTo = to;
  d.fade = fade;
  return d;
}

Scene MakeScene(ShadedScene scene, int frame, int size) {
  const int s = size * kSub;  // the frame's side in eighths
  const auto at = [s](int percent) { return s * percent / 100; };
  const int drift = frame * kSub * 2;  // two pixels a frame
  const int pulse = (frame % 4) * kSub;
  constexpr Color kBlack{0, 0, 0};
  constexpr Color kWhite{255, 255, 255};
  Scene out;
  switch (scene) {
    case ShadedScene::kSpheres:
      out.background = kWhite;
      out.discs = {Plain(at(30) + drift, at(30), at(22), {200, 40, 40}, 40, 200, 0),
                   Plain(at(70) - drift, at(32), at(20) + pulse, {40, 180, 60}, 40, 160, 0),
                   Plain(at(32), at(70) - drift, at(24), {50, 80, 220}, 40, 220, 0),
                   Plain(at(68) + drift / 2, at(68), at(18), {230, 200, 40}, 40, 120, 0),
                   Plain(at(50), at(50) + drift / 2, at(12), {150, 60, 200}, 40, 180, 0)};
      break;
    case ShadedScene::kGradient:
      out.background = kBlack;
      out.discs = {
          Gradient(at(35), at(38) + drift, at(32), {250, 30, 90}, {20, 90, 250}, 120),
          Gradient(at(68) - drift, at(62), at(30), {240, 230, 20}, {30, 160, 40}, 160),
          Gradient(at(72), at(24) + drift, at(16) + pulse, {180, 100, 220}, {250, 250, 120}, 180)};
      break;
    case ShadedScene::kTextured:
      out.background = kWhite;
      out.discs = {Plain(at(34) + drift, at(36), at(26), {180, 120, 70}, 40, 150, 9),
                   Plain(at(68), at(40) + drift, at(22), {90, 150, 200}, 40, 200, 9),
                   Plain(at(50) - drift, at(72), at(24) + pulse, {120, 190, 90}, 40, 100, 9)};
      break;
    case ShadedScene::kRainbow:
      out.background = kBlack;
      out.discs = {HueWheel(at(36) + drift, at(40), at(34), 30, 120, 4, 97),
                   HueWheel(at(66), at(64) - drift, at(32) + pulse, 30, 200, 4, 1536 - 61)};
      break;
    case ShadedScene::kDark:
      out.background = kBlack;
      out.discs = {
          Faded(HueWheel(at(34) + drift, at(36), at(30), 40, 60, 2, 53), kBlack, 160),
          Faded(HueWheel(at(68), at(64) - drift, at(26) + pulse, 40, 60, 2, 89), kBlack, 180),
          Plain(at(70) - drift, at(26), at(16), {80, 80, 80}, 20, 40, 2)};
      break;
    case ShadedScene::kLight:
      out.background = kWhite;
      out.discs = {
          Faded(HueWheel(at(34) + drift, at(36), at(30), 140, 256, 2, 53), kWhite, 170),
          Faded(HueWheel(at(68), at(64) - drift, at(26) + pulse, 140, 256, 2, 89), kWhite, 150),
          Plain(at(70) - drift, at(26), at(16), {240, 240, 240}, 170, 256, 2)};
      break;
  }
  return out;
}

// The front disc at sample (sx, sy) among `discs` (indices into the scene's, back to front),
// or nullptr.
const Disc* DiscAt(const Scene& scene, const std::vector<std::size_t>& discs, int sx, int sy) {
  for (std::size_t n = discs.size(); n-- > 0;) {
    const Disc& d = scene.discs[discs[n]];
    const std::int64_t dx = sx - d.cx, dy = sy - d.cy;
    if (dx * dx + dy * dy < std::int64_t{d.radius} * d.radius) return &d;
  }
  return nullptr;
}

// A channel kept to its top five bits, widened back to eight.
int To15BitGrid(int v) {
  const int five = std::clamp(v, 0, 255) >> 3;
  return (five << 3) | (five >> 2);
}

// Half a pixel's diagonal, in eighths of a pixel, rounded up.
constexpr int kHalfDiagonal = 6;

std::uint32_t Pixel(const Scene& scene, int x, int y, int frame, std::vector<std::size_t>& near) {
  // The discs that reach into the pixel; a pixel well inside a single disc is sampled once, at
  // its centre, every other one at 4 x 4 points.
  const int cx = x * kSub + kSub / 2, cy = y * kSub + kSub / 2;
  near.clear();
  bool inside = false;
  for (std::size_t n = 0; n < scene.discs.size(); ++n) {
    const Disc& d = scene.discs[n];
    const std::int64_t dx = cx - d.cx, dy = cy - d.cy;
    const std::int64_t reach = d.radius + kHalfDiagonal;
    if (dx * dx + dy * dy >= reach * reach) continue;
    near.push_back(n);
    const std::int64_t core = d.radius - kHalfDiagonal;
    inside = core > 0 && dx * dx + dy * dy < core * core;
  }
  Color sum;
  int samples = 0;
  int grain = 0;
  const auto sample = [&](int sx, int sy) {
    const Disc* d = DiscAt(scene, near, sx, sy);
    const Color c = d == nullptr ? scene.background : LitColor(*d, sx - d->cx, sy - d->cy, frame);
    sum.r += c.r;
    sum.g += c.g;
    sum.b += c.b;
    ++samples;
    if (d != nullptr) grain = std::max(grain, d->grain);
  };
  if (near.empty()) {
    sample(cx, cy);
  } else if (near.size() == 1 && inside) {
    sample(cx, cy);
  } else {
    for (int i = 0; i < kSamples; ++i) {
      for (int j = 0; j < kSamples; ++j) sample(x * kSub + 2 * j + 1, y * kSub + 2 * i + 1);
    }
  }
  const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
  const auto uf = static_cast<std::uint32_t>(frame);
  const int r = To15BitGrid((sum.r + samples / 2) / samples + Grain(grain, ux, uy, 3 * uf));
  const int g = To15BitGrid((sum.g + samples / 2) / samples + Grain(grain, ux, uy, 3 * uf + 1));
  const int b = To15BitGrid((sum.b + samples / 2) / samples + Grain(grain, ux, uy, 3 * uf + 2));
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16;
}

}  // namespace

std::string_view SceneName(ShadedScene scene) {
  switch (scene) {
    case ShadedScene::kSpheres:
      return "spheres";
    case ShadedScene::kGradient:
      return "gradient";
    case ShadedScene::kTextured:
      return "textured";
    case ShadedScene::kRainbow:
      return "rainbow";
    case ShadedScene::kDark:
      return "dark";
    case ShadedScene::kLight:
      return "light";
  }
  return "?";
}

Bitmap ShadedFrame(ShadedScene scene, int frame, std::uint32_t size) {
  const Scene drawn = MakeScene(scene, frame, static_cast<int>(size));
  Bitmap bitmap;
  bitmap.Resize(size, size);
  std::vector<std::size_t> near;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      bitmap.Row(y)[x] = Pixel(drawn, static_cast<int>(x), static_cast<int>(y), frame, near);
    }
  }
  return bitmap;
}

std::vector<Bitmap> ShadedAction(ShadedScene scene, int frames, std::uint32_t size) {
  std::vector<Bitmap> out;
  for (int k = 0; k < frames; ++k) out.push_back(ShadedFrame(scene, k, size));
  return out;
}

}  // namespace orvane::testing
