// The colour reduction: the identity when the colours fit, and otherwise 255 distinct drawn
// colours with every colour served by its nearest, on generated histograms of every kind; the
// one case whose best answer is known; and the quality against pngquant on the shaded actions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conversion/colour_reduction.h"
#include "tests/support/shaded_actions.h"

namespace orvane {
namespace {

constexpr Color555 Rgb5(int r, int g, int b) {
  return static_cast<Color555>((r << 10) | (g << 5) | b);
}

// Counts that vary from colour to colour, the same on every machine.
std::uint64_t CountFor(Color555 c, std::uint32_t salt) {
  std::uint32_t h = (c + 1u) * 0x9E3779B1u ^ salt * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return 1 + h % 200;
}

// Every property a reduction of a histogram with more colours than `maxColours` must have.
void ExpectValidReduction(const ColorHistogram& histogram, const ColorReduction& reduction,
                          int maxColors = kMaxDrawnColors) {
  ASSERT_EQ(static_cast<int>(reduction.colors.size()), maxColors);
  EXPECT_TRUE(std::is_sorted(reduction.colors.begin(), reduction.colors.end()));
  EXPECT_EQ(std::adjacent_find(reduction.colors.begin(), reduction.colors.end()),
            reduction.colors.end())
      << "a colour chosen twice";
  const std::set<Color555> chosen(reduction.colors.begin(), reduction.colors.end());
  for (const Color555 c : reduction.colors) {
    EXPECT_FALSE(IsBackground(c)) << "background chosen: " << c;
    EXPECT_LE(c, 0x7FFF);
  }
  std::uint64_t squaredError = 0;
  std::uint64_t pixels = 0;
  std::uint32_t largest = 0;
  for (int c = 0; c < kColor555Count; ++c) {
    const auto color = static_cast<Color555>(c);
    const Color555 mapped = reduction.map[color];
    if (histogram.count[color] == 0) {
      EXPECT_EQ(mapped, color) << "a colour not drawn is changed: " << c;
      continue;
    }
    ASSERT_TRUE(chosen.count(mapped)) << c << " maps to " << mapped << ", which is not chosen";
    const std::uint32_t d = SquaredDistance(color, mapped);
    std::uint32_t nearest = d;
    for (const Color555 other : reduction.colors) {
      nearest = std::min(nearest, SquaredDistance(color, other));
    }
    ASSERT_EQ(d, nearest) << c << " maps to " << mapped << ", not to a nearest chosen colour";
    squaredError += histogram.count[color] * d;
    pixels += histogram.count[color];
    largest = std::max(largest, d);
  }
  EXPECT_EQ(reduction.squaredError, squaredError);
  EXPECT_DOUBLE_EQ(reduction.maxError, std::sqrt(static_cast<double>(largest)));
  EXPECT_GT(reduction.meanError, 0.0);
  EXPECT_LE(reduction.meanError,
            std::sqrt(static_cast<double>(squaredError) / static_cast<double>(pixels)) + 1e-9)
      << "the mean distance is at most the root of the mean squared distance";
}

void ExpectSameReduction(const ColorReduction& a, const ColorReduction& b) {
  EXPECT_EQ(a.colors, b.colors);
  EXPECT_TRUE(a.map == b.map);
  EXPECT_EQ(a.squaredError, b.squaredError);
}

// ---- The histogram ----

TEST(ColorHistogram, CountsDrawnPixelsByTheirFifteenBitColor) {
  Bitmap frame;
  frame.Resize(5, 1);
  // White and black (and colours that reduce to them) are background.
  frame.pixels = {0x00FFFFFF, 0x00070707, 0x00F8F8F8, 0x000000FF, 0x000000F9};
  ColorHistogram histogram;
  histogram.AddPixels(frame);
  histogram.Add(0x0000, 5);
  histogram.Add(0x7FFF, 5);
  histogram.Add(Rgb5(0, 0, 31), 3);
  EXPECT_EQ(histogram.Distinct(), 2);
  EXPECT_EQ(histogram.Total(), 5u);
  EXPECT_EQ(histogram.count[Rgb5(31, 0, 0)], 2u) << "red is in the low byte of a pixel";
  EXPECT_EQ(histogram.count[Rgb5(0, 0, 31)], 3u);
}

// ---- Few enough colours: nothing changes ----

struct FittingCase {
  std::string name;
  std::vector<Color555> colors;
};

class FittingColors : public ::testing::TestWithParam<FittingCase> {};

TEST_P(FittingColors, AreKeptAsTheyAre) {
  ColorHistogram histogram;
  for (const Color555 c : GetParam().colors) histogram.Add(c, CountFor(c, 1));
  const ColorReduction reduction = ReduceColors(histogram);
  std::vector<Color555> expected = GetParam().colors;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reduction.colors, expected);
  for (int c = 0; c < kColor555Count; ++c) ASSERT_EQ(reduction.map[c], c);
  EXPECT_EQ(reduction.squaredError, 0u);
  EXPECT_EQ(reduction.maxError, 0.0);
}

std::vector<Color555> EveryNth(int step, int count, int first = 1) {
  std::vector<Color555> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<Color555>(first + i * step));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    ColorReduction, FittingColors,
    ::testing::Values(FittingCase{"none", {}}, FittingCase{"one", {Rgb5(3, 4, 5)}},
                      FittingCase{"next_to_the_background", {0x0001, 0x7FFE, Rgb5(30, 31, 31)}},
                      FittingCase{"exactly_255", EveryNth(127, 255)}),
    [](const auto& info) { return info.param.name; });

// ---- Many colours ----

struct ManyColorsCase {
  std::string name;
  std::function<ColorHistogram()> make;
};

ColorHistogram FromColors(const std::function<bool(int r, int g, int b)>& drawn,
                          std::uint32_t salt) {
  ColorHistogram histogram;
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g < 32; ++g) {
      for (int b = 0; b < 32; ++b) {
        if (drawn(r, g, b)) histogram.Add(Rgb5(r, g, b), CountFor(Rgb5(r, g, b), salt));
      }
    }
  }
  return histogram;
}

ColorHistogram Noise(int colors) {
  std::mt19937 random(7);  // the raw engine's output is the same everywhere
  ColorHistogram histogram;
  while (histogram.Distinct() < colors) {
    histogram.Add(static_cast<Color555>(random() & 0x7FFF), 1 + random() % 50);
  }
  return histogram;
}

// The colours within six grid steps of black (or white) on every channel, heaviest right next to
// it, so that a chosen colour would like to sit on the background colour.
ColorHistogram NextTo(Color555 background) {
  ColorHistogram histogram;
  for (int r = 0; r < 7; ++r) {
    for (int g = 0; g < 7; ++g) {
      for (int b = 0; b < 7; ++b) {
        const Color555 c = background == 0 ? Rgb5(r, g, b) : Rgb5(31 - r, 31 - g, 31 - b);
        histogram.Add(c, r + g + b <= 2 ? 10000 : 1 + static_cast<std::uint64_t>(r + g + b));
      }
    }
  }
  return histogram;
}

ColorHistogram ShadedScene(testing::ShadedScene scene) {
  ColorHistogram histogram;
  for (const Bitmap& frame : testing::ShadedAction(scene)) histogram.AddPixels(frame);
  return histogram;
}

class ManyColors : public ::testing::TestWithParam<ManyColorsCase> {};

TEST_P(ManyColors, ReduceToTheirNearestOf255ChosenColorsTheSameWayEachTime) {
  const ColorHistogram histogram = GetParam().make();
  ASSERT_GT(histogram.Distinct(), kMaxDrawnColors);
  const ColorReduction reduction = ReduceColors(histogram);
  ExpectValidReduction(histogram, reduction);
  ExpectSameReduction(ReduceColors(histogram), reduction);
}

INSTANTIATE_TEST_SUITE_P(
    ColorReduction, ManyColors,
    ::testing::Values(
        ManyColorsCase{"red_green_ramp",
                       [] { return FromColors([](int, int, int b) { return b == 9; }, 1); }},
        ManyColorsCase{"grey_ramp_and_its_neighbours",
                       [] {
                         return FromColors(
                             [](int r, int g, int b) {
                               return std::abs(r - g) <= 1 && std::abs(g - b) <= 1;
                             },
                             2);
                       }},
        ManyColorsCase{"exactly_256",
                       [] {
                         return FromColors(
                             [](int r, int g, int b) { return r < 8 && g < 8 && b >= 4 && b < 8; },
                             3);
                       }},
        ManyColorsCase{"noise_3000", [] { return Noise(3000); }},
        ManyColorsCase{"every_drawn_colour",
                       [] { return FromColors([](int, int, int) { return true; }, 4); }},
        ManyColorsCase{"next_to_black", [] { return NextTo(0); }},
        ManyColorsCase{"next_to_white", [] { return NextTo(0x7FFF); }},
        ManyColorsCase{"next_to_both_backgrounds",
                       [] {
                         return FromColors(
                             [](int r, int g, int b) { return r + g + b <= 9 || r + g + b >= 84; },
                             5);
                       }},
        ManyColorsCase{"shaded_spheres",
                       [] { return ShadedScene(testing::ShadedScene::kSpheres); }}),
    [](const auto& info) { return info.param.name; });

TEST(ColorReduction, FewerColorsOnRequest) {
  const ColorHistogram histogram = Noise(300);
  for (const int maxColors : {1, 2, 16}) {
    SCOPED_TRACE(maxColors);
    ExpectValidReduction(histogram, ReduceColors(histogram, maxColors), maxColors);
  }
}

// 255 colours two grid steps apart, and one more, the lightest, one step from two of them: the
// best reduction serves the extra colour from its nearer neighbour and keeps all others. (A
// chosen colour serving two of the spread-out colours would cost at least 10 * 16^2 / 2.)
TEST(ColorReduction, MergesOnlyTheCheapestColorWhenOneIsTooMany) {
  ColorHistogram histogram;
  int spread = 0;
  for (int r = 1; r < 32 && spread < 255; r += 2) {
    for (int g = 1; g < 32 && spread < 255; g += 2) {
      for (int b = 1; b < 8 && spread < 255; b += 2, ++spread) {
        histogram.Add(Rgb5(r, g, b), 10 + CountFor(Rgb5(r, g, b), 6));
      }
    }
  }
  // Red 4 widens to 33, between 24 (red 3) and 41 (red 5).
  const Color555 extra = Rgb5(4, 7, 3);
  histogram.Add(extra, 1);
  ASSERT_EQ(histogram.Distinct(), 256);

  const ColorReduction reduction = ReduceColors(histogram);
  ExpectValidReduction(histogram, reduction);
  EXPECT_EQ(reduction.map[extra], Rgb5(5, 7, 3));
  EXPECT_EQ(reduction.squaredError, 64u);
}

// ---- Quality against pngquant ----

// PSNR over the drawn pixels of each shaded action (tests/support/shaded_actions.h), as
// measured by bench/colour_quality.py (scripts/bench --colours): pngquant 2.17.0 with
// `256 --nofs --speed 1` (255 colours for the drawn pixels, one for the transparent
// background; any 8-bit colour), and this reduction (colours on the 15-bit grid). Where
// pngquant comes out ahead, the grid is what costs: with few drawn colours per chosen colour,
// a group's mean rarely falls on a grid point.
struct QualityFixture {
  testing::ShadedScene scene;
  double pngquant;  // dB
  double measured;  // dB, this reduction when the figures were taken
};

constexpr QualityFixture kQuality[] = {
    {testing::ShadedScene::kSpheres, 38.849, 38.816},
    {testing::ShadedScene::kGradient, 36.697, 36.401},
    {testing::ShadedScene::kTextured, 35.859, 35.487},
    {testing::ShadedScene::kRainbow, 27.724, 27.916},
    {testing::ShadedScene::kDark, 37.250, 36.846},
    {testing::ShadedScene::kLight, 36.393, 36.034},
};

TEST(ColorReduction, KeepsItsQualityOnTheShadedActions) {
  for (const QualityFixture& f : kQuality) {
    SCOPED_TRACE(std::string(testing::SceneName(f.scene)));
    const ColorHistogram histogram = ShadedScene(f.scene);
    const ColorReduction reduction = ReduceColors(histogram);
    const double psnr = PsnrOverDrawnPixels(reduction.squaredError, histogram.Total());
    EXPECT_GE(psnr, f.measured - 0.001);
    // Where it was ahead of pngquant it stays ahead; elsewhere it stays within its distance.
    EXPECT_GE(psnr, std::min(f.pngquant, f.measured) - 0.001) << "pngquant: " << f.pngquant;
  }
}

}  // namespace
}  // namespace orvane
