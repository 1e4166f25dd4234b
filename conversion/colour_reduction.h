#pragma once
// Colour reduction: choosing at most 255 drawn colours for an action whose frames hold more,
// and the nearest chosen colour for each colour drawn.
//
// Distances are measured in 8-bit RGB, each 5-bit channel v widened to (v << 3) | (v >> 2), as
// squared Euclidean distances in whole numbers. The chosen colours lie on the 15-bit grid (they
// are palette entries), are distinct, and are never background (0x0000, 0x7FFF).
//
// The choice aims at the least total squared error over the drawn pixels (each colour weighted
// by its count): Wu's variance-minimising box splits of the histogram give a start
// (colour_boxes.h), then the colours are refined on the 15-bit grid itself by k-means steps,
// single grid steps and swaps, each judged exactly with the pixels reassigned, until none lowers
// the total (colour_grid_search.h). It works on the histogram only, with exact arithmetic, so
// the same histogram gives the same colours on every machine.

#include <array>
#include <cstdint>
#include <vector>

#include "conversion/anims.h"

namespace orvane {

inline constexpr int kColor555Count = 32768;
inline constexpr int kMaxDrawnColors = 255;  // palette entries 1..255

// The 8-bit value of a 5-bit channel.
inline constexpr int WidenChannel(int v) { return (v << 3) | (v >> 2); }

// Squared distance of two 15-bit colours in 8-bit RGB (0 .. 3 * 255 * 255).
inline constexpr std::uint32_t SquaredDistance(Color555 a, Color555 b) {
  std::uint32_t sum = 0;
  for (int shift = 0; shift <= 10; shift += 5) {
    const int d = WidenChannel((a >> shift) & 31) - WidenChannel((b >> shift) & 31);
    sum += static_cast<std::uint32_t>(d * d);
  }
  return sum;
}

// How many pixels of an action have each drawn colour.
struct ColorHistogram {
  std::array<std::uint64_t, kColor555Count> count{};

  // Counts `n` more pixels of `c`. Background colours are not drawn and are not counted.
  // REQUIRES: c <= 0x7FFF.
  void Add(Color555 c, std::uint64_t n = 1) {
    if (!IsBackground(c)) count[c] += n;
  }
  // Counts every pixel of `bitmap` (0x00BBGGRR) by its 15-bit colour.
  void AddPixels(const Bitmap& bitmap);
  int Distinct() const;         // colours with a count above 0
  std::uint64_t Total() const;  // pixels counted
};

struct ColorReduction {
  // The chosen colours, in ascending order: distinct, on the 15-bit grid, never background.
  std::vector<Color555> colors;
  // For every colour the histogram holds, the chosen colour nearest to it (a nearest one when
  // several are equally near); every other colour maps to itself.
  std::array<Color555, kColor555Count> map{};
  std::uint64_t squaredError = 0;  // summed over the drawn pixels
  double meanError = 0;            // mean distance of a drawn pixel from its chosen colour
  double maxError = 0;             // the largest such distance
};

// Chooses `maxColours` colours for the drawn pixels counted in `histogram` (about 7 ms for
// 1500 colours, 11 ms for 3300, 28 ms for 25000 on one core). When the histogram holds no
// more than `maxColours` colours, they are the chosen colours and the map is the identity
// (errors 0).
// REQUIRES: 1 <= maxColours <= 255; histogram.Total() < 2^40.
ColorReduction ReduceColors(const ColorHistogram& histogram, int maxColors = kMaxDrawnColors);

// Gives every pixel of `bitmap` whose 15-bit colour `reduction` maps to another its chosen
// colour, each channel widened to 8 bits; every other pixel (background among them) stays
// exactly as it is, so the drawn pixels stay drawn and the background stays background.
void ApplyReduction(const ColorReduction& reduction, Bitmap& bitmap);

// Peak signal-to-noise ratio in dB over the drawn pixels, from the summed squared error (three
// channels per pixel, peak 255). Infinite when there is no error.
double PsnrOverDrawnPixels(std::uint64_t squaredError, std::uint64_t pixels);

}  // namespace orvane
