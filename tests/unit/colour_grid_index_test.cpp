// The nearest-chosen-colour index: at every grid point, the same chosen colour and distance as
// a search through all of them, the lowest-numbered of equally near ones included, for sets of
// chosen colours that test its cells: one colour, ties, the cube's corners, colours on the
// cells' borders, a crowd in one cell, and 255 scattered ones.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/colour_grid.h"
#include "conversion/colour_grid_index.h"

namespace orvane {
namespace {

struct ChosenSet {
  std::string name;
  std::vector<Color555> colors;
};

std::vector<Color555> Scattered(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Color555> colors;
  std::vector<char> taken(kColor555Count, 0);
  while (colors.size() < count) {
    const auto c = static_cast<Color555>(random() & 0x7FFF);
    if (IsBackground(c) || taken[c]) continue;
    taken[c] = 1;
    colors.push_back(c);
  }
  return colors;
}

std::vector<Color555> CrowdInOneCell() {
  std::vector<Color555> colors;
  for (int r = 4; r < 8; ++r) {
    for (int g = 4; g < 8; ++g) {
      for (int b = 4; b < 8; ++b) colors.push_back(GridColor(r, g, b));
    }
  }
  colors.push_back(GridColor(31, 31, 30));  // one far away
  return colors;
}

std::vector<Color555> OnCellBorders() {
  std::vector<Color555> colors;
  for (int v : {3, 4, 11, 12, 19, 20, 27, 28}) {
    colors.push_back(GridColor(v, 3, 28));
    colors.push_back(GridColor(4, v, 19));
    colors.push_back(GridColor(27, 12, v));
  }
  return colors;
}

class NearestChosenIndexTest : public ::testing::TestWithParam<ChosenSet> {};

TEST_P(NearestChosenIndexTest, AgreesWithASearchThroughAllAtEveryGridPoint) {
  const std::vector<Color555>& colors = GetParam().colors;
  ChosenColors chosen(colors.size());
  for (std::size_t j = 0; j < colors.size(); ++j) chosen.Place(j, colors[j]);
  NearestChosenIndex index(chosen);
  // Backwards, so that cells are made in another order than a forward search meets them.
  for (int c = kColor555Count - 1; c >= 0; --c) {
    const auto point = static_cast<Color555>(c);
    const ChosenColors::Nearest expected = chosen.NearestTo(Widen(point), kNoColor);
    const ChosenColors::Nearest found = index.NearestTo(point);
    ASSERT_EQ(found.index, expected.index) << "at grid point " << c;
    ASSERT_EQ(found.distance, expected.distance) << "at grid point " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChosenSets, NearestChosenIndexTest,
    ::testing::Values(ChosenSet{"OneColour", {GridColor(13, 2, 29)}},
                      // Every point on the grey diagonal is equally near to each of a colour's
                      // permutations, and (10, 5, 6) to both of the first two.
                      ChosenSet{"Ties",
                                {GridColor(10, 5, 7), GridColor(10, 5, 5), GridColor(20, 9, 9),
                                 GridColor(9, 20, 9), GridColor(9, 9, 20), GridColor(2, 2, 30),
                                 GridColor(30, 2, 2), GridColor(2, 30, 2)}},
                      ChosenSet{"CubeCorners",
                                {GridColor(31, 0, 0), GridColor(0, 31, 0), GridColor(0, 0, 31),
                                 GridColor(31, 31, 0), GridColor(31, 0, 31), GridColor(0, 31, 31),
                                 GridColor(31, 31, 30), GridColor(0, 0, 1)}},
                      ChosenSet{"OnCellBorders", OnCellBorders()},
                      ChosenSet{"CrowdInOneCell", CrowdInOneCell()},
                      ChosenSet{"Scattered255", Scattered(255, 7)},
                      ChosenSet{"Scattered40", Scattered(40, 11)}),
    [](const ::testing::TestParamInfo<ChosenSet>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane
