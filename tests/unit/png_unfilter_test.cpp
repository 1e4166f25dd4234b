// The PNG row filters undone, against the filters as written out sample by sample: every filter
// type, every pair of them and runs of four and eight, rows of 3 and 4 bytes a pixel from 1 pixel
// to wider than a register, with and without a row above, on bytes that make Paeth's ties and
// wrap-arounds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "image/png_unfilter.h"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

int PaethReference(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// One row undone sample by sample; `prior` empty stands for a row of zeros.
void UnfilterReference(std::uint8_t filter, int bpp, Bytes& row, const Bytes& prior) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto step = static_cast<std::size_t>(bpp);
    const int a = i >= step ? row[i - step] : 0;
    const int b = prior.empty() ? 0 : prior[i];
    const int c = i >= step && !prior.empty() ? prior[i - step] : 0;
    const int prediction = filter == 1   ? a
                           : filter == 2 ? b
                           : filter == 3 ? (a + b) / 2
                           : filter == 4 ? PaethReference(a, b, c)
                                         : 0;
    row[i] = static_cast<std::uint8_t>(row[i] + prediction);
  }
}

// Random bytes, or bytes drawn from a few values near the ends of the range, where Paeth's
// distances tie and sums wrap.
Bytes Samples(std::size_t count, bool fewValues, std::mt19937& random) {
  static constexpr std::uint8_t kEdges[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  Bytes bytes(count);
  for (auto& byte : bytes) {
    byte = fewValues ? kEdges[random() % std::size(kEdges)] : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

TEST(PngUnfilter, EveryPairOfFiltersMatchesTheFiltersWrittenOut) {
  std::mt19937 random(26);
  for (const int bpp : {3, 4}) {
    for (const std::size_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 33u}) {
      const std::size_t size = width * static_cast<std::size_t>(bpp);
      for (const bool firstRows : {true, false}) {
        for (const bool fewValues : {true, false}) {
          for (std::uint8_t upperFilter = 0; upperFilter <= 4; ++upperFilter) {
            for (std::uint8_t lowerFilter = 0; lowerFilter <= 4; ++lowerFilter) {
              SCOPED_TRACE("bpp " + std::to_string(bpp) + ", width " + std::to_string(width) +
                           (firstRows ? ", first rows" : "") + (fewValues ? ", edge values" : "") +
                           ", filters " + std::to_string(upperFilter) + " then " +
                           std::to_string(lowerFilter));
              const Bytes prior = firstRows ? Bytes() : Samples(size, fewValues, random);
              Bytes upper = Samples(size, fewValues, random);
              Bytes lower = Samples(size, fewValues, random);
              Bytes expectedUpper = upper;
              Bytes expectedLower = lower;
              UnfilterReference(upperFilter, bpp, expectedUpper, prior);
              UnfilterReference(lowerFilter, bpp, expectedLower, expectedUpper);

              Bytes singleUpper = upper;
              Bytes singleLower = lower;
              ASSERT_TRUE(png::UnfilterRow(upperFilter, bpp, singleUpper, prior));
              ASSERT_TRUE(png::UnfilterRow(lowerFilter, bpp, singleLower, singleUpper));
              EXPECT_EQ(singleUpper, expectedUpper);
              EXPECT_EQ(singleLower, expectedLower);

              ASSERT_TRUE(png::UnfilterRows(upperFilter, lowerFilter, bpp, upper, lower, prior));
              EXPECT_EQ(upper, expectedUpper);
              EXPECT_EQ(lower, expectedLower);
            }
          }
        }
      }
    }
  }
}

// Four and eight rows at once: runs of Paeth rows (the machine's fastest way, where it has one),
// and Paeth beside the other filters, against each row undone in turn. The widths reach past
// the narrowest rows undone eight at a time, with each remainder of four pixels at the end.
TEST(PngUnfilter, RunsOfFourAndEightRowsMatchTheFiltersWrittenOut) {
  std::mt19937 random(4);
  const std::vector<std::vector<std::uint8_t>> filterSets = {{4, 4, 4, 4},
                                                             {4, 4, 4, 3},
                                                             {1, 4, 4, 4},
                                                             {4, 2, 0, 4},
                                                             {4, 4, 4, 4, 4, 4, 4, 4},
                                                             {4, 4, 4, 4, 4, 4, 4, 1},
                                                             {2, 4, 4, 4, 4, 4, 4, 4},
                                                             {4, 4, 4, 0, 4, 4, 4, 4}};
  for (const int bpp : {3, 4}) {
    for (const std::size_t width :
         {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u, 17u, 33u, 63u, 64u, 65u, 66u, 67u, 80u}) {
      const std::size_t size = width * static_cast<std::size_t>(bpp);
      for (const bool firstRows : {true, false}) {
        for (const bool fewValues : {true, false}) {
          for (const auto& filters : filterSets) {
            std::string filterNames;
            for (const std::uint8_t filter : filters) filterNames += std::to_string(filter);
            SCOPED_TRACE("bpp " + std::to_string(bpp) + ", width " + std::to_string(width) +
                         (firstRows ? ", first rows" : "") + (fewValues ? ", edge values" : "") +
                         ", filters " + filterNames);
            const Bytes prior = firstRows ? Bytes() : Samples(size, fewValues, random);
            std::vector<Bytes> rows;
            std::vector<Bytes> expected;
            for (std::size_t row = 0; row < filters.size(); ++row) {
              rows.push_back(Samples(size, fewValues, random));
              expected.push_back(rows.back());
              UnfilterReference(filters[row], bpp, expected.back(),
                                row == 0 ? prior : expected[row - 1]);
            }
            std::vector<std::span<std::uint8_t>> spans(rows.begin(), rows.end());
            if (filters.size() == 4) {
              ASSERT_TRUE(png::UnfilterFourRows(
                  std::span<const std::uint8_t, 4>(filters.data(), 4), bpp,
                  std::span<const std::span<std::uint8_t>, 4>(spans.data(), 4), prior));
            } else {
              ASSERT_TRUE(png::UnfilterEightRows(
                  std::span<const std::uint8_t, 8>(filters.data(), 8), bpp,
                  std::span<const std::span<std::uint8_t>, 8>(spans.data(), 8), prior));
            }
            EXPECT_EQ(rows, expected);
          }
        }
      }
    }
  }
}

TEST(PngUnfilter, AFilterTypeAboveFourIsRefusedInEitherRow) {
  Bytes prior(8, 1);
  Bytes upper(8, 2);
  Bytes lower(8, 3);
  EXPECT_FALSE(png::UnfilterRow(5, 4, upper, prior));
  EXPECT_FALSE(png::UnfilterRows(5, 4, 4, upper, lower, prior));
  EXPECT_FALSE(png::UnfilterRows(4, 255, 4, upper, lower, prior));
  Bytes upper3(9, 2);  // rows are whole pixels of 3 bytes
  Bytes lower3(9, 3);
  EXPECT_FALSE(png::UnfilterRows(4, 9, 3, upper3, lower3, {}));
  Bytes third(8, 4);
  Bytes fourth(8, 5);
  const std::span<std::uint8_t> four[4] = {upper, lower, third, fourth};
  const std::uint8_t lastRefused[4] = {4, 4, 4, 5};
  EXPECT_FALSE(png::UnfilterFourRows(lastRefused, 4, four, prior));
  Bytes more[4] = {Bytes(8, 6), Bytes(8, 7), Bytes(8, 8), Bytes(8, 9)};
  const std::span<std::uint8_t> eight[8] = {upper,   lower,   third,   fourth,
                                            more[0], more[1], more[2], more[3]};
  const std::uint8_t seventhRefused[8] = {4, 4, 4, 4, 4, 4, 6, 4};
  EXPECT_FALSE(png::UnfilterEightRows(seventhRefused, 4, eight, prior));
}

}  // namespace
}  // namespace orvane
