#pragma once
// The start of the colour reduction: Wu's variance-minimising split of the 15-bit colour cube.
//
// The cube of 32 x 32 x 32 grid points is cut into boxes, each time splitting the box whose
// colours have the largest summed squared distance from their mean, at the plane (across red,
// green or blue) that leaves the two halves with the least summed squared distance. Only boxes
// holding two or more colours are split, so k boxes are found whenever the histogram holds at
// least k colours. Whole-number arithmetic throughout.

#include <cstdint>
#include <vector>

#include "conversion/colour_reduction.h"

namespace orvane {

// What the pixels of one box add up to, in 8-bit channel values.
struct ColorMoments {
  std::uint64_t weight = 0;  // pixels
  std::uint64_t red = 0;     // sum of the pixels' red values
  std::uint64_t green = 0;
  std::uint64_t blue = 0;
};

// S * S / w rounded down to within 1 (for 0 <= S <= 255 * w), without overflow for
// w < 2^44. The squared-mean term of a variance.
std::uint64_t SquareOverWeight(std::uint64_t sum, std::uint64_t weight);

// Splits the histogram's colours into `boxes` boxes and returns the moments of each (none
// empty), in the order they were made.
// REQUIRES: histogram.Distinct() >= boxes >= 1; histogram.Total() < 2^40.
std::vector<ColorMoments> SplitColorBoxes(const ColorHistogram& histogram, int boxes);

}  // namespace orvane
