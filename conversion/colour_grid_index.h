#pragma once
// The nearest chosen colour of many grid points, looked up without measuring every chosen
// colour each time: the grid is cut into 8 x 8 x 8 cells of 4 x 4 x 4 points, and each cell
// keeps the chosen colours that can be nearest to one of its points (those whose distance from
// the cell is no more than the smallest distance within which some chosen colour reaches every
// corner of it). A cell's list is made the first time one of its points is looked up.

#include <cstdint>
#include <vector>

#include "conversion/colour_grid.h"

namespace orvane {

class NearestChosenIndex {
 public:
  // REQUIRES: chosen.Size() >= 1; `chosen` outlives the index and does not change meanwhile.
  explicit NearestChosenIndex(const ChosenColors& chosen);

  // The same as chosen.NearestTo(Widen(c), kNoColor): the nearest chosen colour to grid point
  // c, the lowest-numbered of equals, and its squared distance.
  ChosenColors::Nearest NearestTo(Color555 c);

 private:
  const std::vector<std::uint8_t>& CandidatesOf(int cell);

  const ChosenColors& chosen_;
  std::vector<std::vector<std::uint8_t>> candidates_;  // per cell, ascending
  std::vector<char> made_;                             // per cell
};

}  // namespace orvane
