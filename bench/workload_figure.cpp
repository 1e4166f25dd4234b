/*
 * Draws a walking figure as palette indices and makes the palette that goes with it, with the same
 * result for the same arguments. For each frame a pose is computed once, then every pixel is
 * tested against its head, body and limbs. Index 0 is the background and the figure uses 1 to
 * kFigureColors, a split that the palette and the drawing must both keep. Indices become colours
 * only when a frame and a palette are combined into a bitmap.
 */
#include "bench/workload_figure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane::bench {
namespace {

// A small deterministic generator (xorshift32), the same on every platform.
class Random {
 public:
  // Xorshift can never leave a state of zero, so a zero seed is replaced.
  explicit Random(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

 private:
  std::uint32_t state_;
};

// Keeps the top 5 bits of each channel and swaps the order, so red moves from the lowest byte to
// the highest bits: 0x0000FF becomes 0x7C00.
std::uint32_t Reduce15(std::uint32_t c) {
  return ((c & 0xF80000u) >> 19) | ((c & 0xF800u) >> 6) | ((c & 0xF8u) << 7);
}

struct Point {
  double x;
  double y;
};

// Squared distance from p to the segment a-b.
double SegmentDistance2(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  // Clamping measures beyond either end from the end point itself, which gives the limbs round
  // ends.
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx);
  const double ey = p.y - (a.y + t * dy);
  return ex * ex + ey * ey;
}

// The figure's limbs and body for one frame, in a 160-unit square scaled to the frame.
struct Pose {
  Point head;
  double headRadius;
  Point body;
  double bodyRx, bodyRy;
  Point limbs[4][2];
  double limbWidth[4];
};

// The pose repeats every 12 frames. Frame 0 has swing 0 and cx 80; frame 3 has swing 1 and cx 86,
// which puts the end of the first arm at x 60 before scaling.
Pose PoseFor(int frame, double scale) {
  const double phase = 2 * std::numbers::pi * (frame % 12) / 12.0;
  const double swing = std::sin(phase);
  const double cx = 80 + 6 * swing;
  Pose pose{};
  pose.head = {cx, 30};
  pose.headRadius = 16;
  pose.body = {cx, 85};
  pose.bodyRx = 26;
  pose.bodyRy = 40;
  // Arms, then legs, swinging in opposite directions.
  pose.limbs[0][0] = {cx - 24, 60};
  pose.limbs[0][1] = {cx - 38 + 12 * swing, 112};
  pose.limbs[1][0] = {cx + 24, 60};
  pose.limbs[1][1] = {cx + 38 - 12 * swing, 112};
  pose.limbs[2][0] = {cx - 12, 118};
  pose.limbs[2][1] = {cx - 12 - 16 * swing, 156};
  pose.limbs[3][0] = {cx + 12, 118};
  pose.limbs[3][1] = {cx + 12 + 16 * swing, 156};
  pose.limbWidth[0] = pose.limbWidth[1] = 5;
  pose.limbWidth[2] = pose.limbWidth[3] = 6;
  // Scale everything from the 160-unit design square.
  auto scaled = [scale](Point p) { return Point{p.x * scale, p.y * scale}; };
  pose.head = scaled(pose.head);
  pose.body = scaled(pose.body);
  pose.headRadius *= scale;
  pose.bodyRx *= scale;
  pose.bodyRy *= scale;
  for (int i = 0; i < 4; ++i) {
    pose.limbs[i][0] = scaled(pose.limbs[i][0]);
    pose.limbs[i][1] = scaled(pose.limbs[i][1]);
    pose.limbWidth[i] *= scale;
  }
  return pose;
}

bool Inside(const Pose& pose, Point p) {
  const double hx = p.x - pose.head.x;
  const double hy = p.y - pose.head.y;
  if (hx * hx + hy * hy <= pose.headRadius * pose.headRadius) return true;
  // Dividing by the radii turns the ellipse into a unit circle, so the test is against 1.
  const double bx = (p.x - pose.body.x) / pose.bodyRx;
  const double by = (p.y - pose.body.y) / pose.bodyRy;
  if (bx * bx + by * by <= 1) return true;
  for (int i = 0; i < 4; ++i) {
    // The width acts as a radius around the limb's centre line: an arm of width 5 is drawn 10
    // units thick.
    const double w = pose.limbWidth[i];
    if (SegmentDistance2(p, pose.limbs[i][0], pose.limbs[i][1]) <= w * w) return true;
  }
  return false;
}

}  // namespace

std::array<std::uint32_t, 256> ActionColors(int action) {
  std::array<std::uint32_t, 256> colors{};
  colors[0] = kWhite;
  std::vector<bool> taken(32768, false);
  taken[0] = taken[0x7FFF] = true;
  Random random(0x51ED270Bu + static_cast<std::uint32_t>(action) * 7919u);
  // The index advances only when a colour is accepted. One whose 15-bit form is already taken is
  // drawn again, so the figure's colours stay distinct after reduction to 15 bits.
  for (int i = 1; i <= kFigureColors;) {
    const std::uint32_t r = 8 + random.Below(232);
    const std::uint32_t g = 8 + random.Below(232);
    const std::uint32_t b = 8 + random.Below(232);
    const std::uint32_t color = r | (g << 8) | (b << 16);
    const std::uint32_t reduced = Reduce15(color);
    if (taken[reduced]) continue;
    taken[reduced] = true;
    colors[static_cast<std::size_t>(i++)] = color;
  }
  return colors;
}

IndexedFrame DrawFigure(int action, int frame, std::uint32_t size) {
  IndexedFrame out;
  out.width = size;
  out.height = size;
  out.indices.assign(std::size_t{size} * size, 0);
  const double scale = size / 160.0;
  const Pose pose = PoseFor(frame, scale);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      // Tests the pixel's centre, not its corner.
      if (!Inside(pose, {x + 0.5, y + 0.5})) continue;
      // Shading bands: neighbours often share a colour, as in a drawn sprite, and all of the
      // action's colours show up over its frames.
      const std::uint32_t band =
          (y / 2) * 11 + (x / 4) * 3 + static_cast<std::uint32_t>(frame + action);
      // Adding 1 keeps the figure off background index 0. Blocks 4 pixels wide and 2 high share a
      // band: x 8, y 10 in frame 0 of action 0 gives 5 * 11 + 2 * 3 = 61.
      out.indices[std::size_t{y} * size + x] = static_cast<std::uint8_t>(1 + band % kFigureColors);
    }
  }
  return out;
}

// Copies by flat position, so the bitmap must store its rows in the same order as the indices,
// without gaps.
Bitmap ToBitmap(const IndexedFrame& frame, const std::array<std::uint32_t, 256>& colors) {
  Bitmap bitmap;
  bitmap.Resize(frame.width, frame.height);
  for (std::size_t i = 0; i < frame.indices.size(); ++i)
    bitmap.pixels[i] = colors[frame.indices[i]];
  return bitmap;
}

}  // namespace orvane::bench
