#pragma once
// The 15-bit grid as the colour reduction's search sees it: grid points, their 8-bit channel
// values, squared distances, and the chosen colours (distinct grid points, never background).
//
// Channel values are held as floats: every squared distance here is a whole number below
// 2^24, which float arithmetic gives exactly whatever the order of the operations, so results
// are the same on every machine, and the compiler may work out many distances at once.

#include <cstdint>
#include <limits>
#include <vector>

#include "conversion/colour_boxes.h"
#include "conversion/colour_reduction.h"

namespace orvane {

constexpr int RedOf(Color555 c) { return (c >> 10) & 31; }
constexpr int GreenOf(Color555 c) { return (c >> 5) & 31; }
constexpr int BlueOf(Color555 c) { return c & 31; }
constexpr bool OnGrid(int r, int g, int b) {
  return r >= 0 && r <= 31 && g >= 0 && g <= 31 && b >= 0 && b <= 31;
}
// REQUIRES: OnGrid(r, g, b).
constexpr Color555 GridColor(int r, int g, int b) {
  return static_cast<Color555>((r << 10) | (g << 5) | b);
}

struct Rgb {
  float r = 0;
  float g = 0;
  float b = 0;
};

inline Rgb Widen(Color555 c) {
  return {static_cast<float>(WidenChannel(RedOf(c))), static_cast<float>(WidenChannel(GreenOf(c))),
          static_cast<float>(WidenChannel(BlueOf(c)))};
}

inline std::uint32_t Distance(const Rgb& a, const Rgb& b) {
  const float dr = a.r - b.r;
  const float dg = a.g - b.g;
  const float db = a.b - b.b;
  return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// The squared error of serving pixels with moments `m` from grid point `c`, less a constant
// that depends only on the pixels.
std::int64_t ServingCost(const ColorMoments& m, Color555 c);

inline constexpr int kNoColor = -1;

// The chosen colours, numbered 0..count-1: grid points, each taken by at most one.
class ChosenColors {
 public:
  // REQUIRES: 1 <= count <= 255. Every one starts at grid point 0 until placed.
  explicit ChosenColors(std::size_t count);

  std::size_t Size() const { return color_.size(); }
  Color555 Color(std::size_t j) const { return color_[j]; }
  Rgb At(std::size_t j) const { return {r_[j], g_[j], b_[j]}; }
  // Every chosen colour's widened red, green and blue, by number.
  const float* Reds() const { return r_.data(); }
  const float* Greens() const { return g_.data(); }
  const float* Blues() const { return b_.data(); }
  // The chosen colour at grid point c, or kNoColour.
  int Owner(Color555 c) const { return owner_[c]; }
  bool Free(Color555 c) const { return !IsBackground(c) && owner_[c] == kNoColor; }
  bool UsableFor(std::size_t j, Color555 c) const {
    return Free(c) || owner_[c] == static_cast<int>(j);
  }

  // REQUIRES: UsableFor(j, c).
  void Place(std::size_t j, Color555 c);

  struct Nearest {
    int index = kNoColor;
    std::uint32_t distance = std::numeric_limits<std::uint32_t>::max();
  };
  // The chosen colour nearest to `p` other than `skip` (kNoColour: none left out), the first
  // of equals, and its squared distance; index kNoColour when there is none.
  Nearest NearestTo(const Rgb& p, int skip) const;

  // The grid point usable for j that serves pixels with moments `m` best: the point nearest
  // their mean on every channel, or when that is taken or background, the best in the nearest
  // shell around it with a usable point. REQUIRES: m.weight > 0.
  Color555 BestPointFor(std::size_t j, const ColorMoments& m) const;

 private:
  std::vector<Color555> color_;
  std::vector<float> r_, g_, b_;
  std::vector<int> owner_;  // per grid point
};

}  // namespace orvane
