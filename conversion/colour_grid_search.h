#pragma once
// The colour reduction's search on the 15-bit grid: from a start of k groups of colours, k
// chosen grid points for the drawn colours, refined until none of these steps lowers the total
// squared error of the drawn pixels (each colour weighted by its count, every drawn colour
// served by its nearest chosen colour):
//   - k-means on the grid: each chosen colour moves to the grid point that serves the pixels
//     it serves best (per channel, the grid value nearest their mean);
//   - a grid step: one chosen colour moves to one of the 26 grid points next to it, its pixels
//     going to the nearer of it and their next nearest chosen colour, and other pixels coming
//     to it where it is now nearer;
//   - a swap: one chosen colour moves onto one of the 16 drawn colours with the largest errors,
//     the pair that lowers the total most, its pixels going to their next nearest.
// A chosen colour that serves no pixel moves to the drawn colour with the largest error. The
// chosen colours are distinct and never background. Each step is taken only when it lowers the
// total (whole numbers throughout), so the search ends, and the same histogram always gives the
// same colours.

#include <cstdint>
#include <vector>

#include "conversion/colour_boxes.h"
#include "conversion/colour_reduction.h"

namespace orvane {

struct GridChoice {
  std::vector<Color555> chosen;      // k distinct grid points, none background
  std::vector<Color555> drawn;       // the histogram's colours, ascending
  std::vector<Color555> servedBy;    // for each drawn colour, its nearest chosen colour
  std::vector<std::uint32_t> error;  // and their squared distance
};

// REQUIRES: histogram.Distinct() > start.size() >= 1, no group in `start` empty,
// histogram.Total() < 2^40.
GridChoice SearchOnGrid(const ColorHistogram& histogram, const std::vector<ColorMoments>& start);

}  // namespace orvane
