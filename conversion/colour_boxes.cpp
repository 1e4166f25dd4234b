// Wu's box splitting on cumulative moments: every box's sums come from eight look-ups in
// running totals over the cube, so trying every cut plane of a box is cheap.

#include "conversion/colour_boxes.h"

#include <array>
#include <cstddef>

namespace orvane {

std::uint64_t SquareOverWeight(std::uint64_t sum, std::uint64_t weight) {
  if (weight == 0) return 0;
  // sum = q * weight + r gives sum^2 / weight = q * (sum + r) + r^2 / weight, the last term
  // taken as r * (r / weight) with r / weight in steps of 2^-20.
  const std::uint64_t q = sum / weight;
  const std::uint64_t r = sum % weight;
  return q * (sum + r) + ((r * ((r << 20) / weight)) >> 20);
}

namespace {

constexpr int kSide = 33;  // 32 grid values per channel, after a zero plane
constexpr std::size_t kCells = std::size_t{kSide} * kSide * kSide;

enum Sum { kWeight, kRed, kGreen, kBlue, kSquares, kColors, kSumCount };
using Sums = std::array<std::uint64_t, kSumCount>;

constexpr std::size_t Cell(int r, int g, int b) {
  return (static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(g)) * kSide +
         static_cast<std::size_t>(b);
}

// Running totals: entry (r, g, b) sums the colours whose grid channels are below r, g and b.
class CumulativeMoments {
 public:
  explicit CumulativeMoments(const ColorHistogram& histogram) : cells_(kCells) {
    for (int c = 0; c < kColor555Count; ++c) {
      if (histogram.count[c] != 0) AddColor(static_cast<Color555>(c), histogram.count[c]);
    }
    Accumulate(Cell(1, 0, 0));
    Accumulate(Cell(0, 1, 0));
    Accumulate(Cell(0, 0, 1));
  }

  const Sums& At(int r, int g, int b) const { return cells_[Cell(r, g, b)]; }

 private:
  void AddColor(Color555 c, std::uint64_t n) {
    const int r = (c >> 10) & 31;
    const int g = (c >> 5) & 31;
    const int b = c & 31;
    const auto wr = static_cast<std::uint64_t>(WidenChannel(r));
    const auto wg = static_cast<std::uint64_t>(WidenChannel(g));
    const auto wb = static_cast<std::uint64_t>(WidenChannel(b));
    Sums& cell = cells_[Cell(r + 1, g + 1, b + 1)];
    cell[kWeight] += n;
    cell[kRed] += n * wr;
    cell[kGreen] += n * wg;
    cell[kBlue] += n * wb;
    cell[kSquares] += n * (wr * wr + wg * wg + wb * wb);
    cell[kColors] += 1;
  }

  // Running sums along the axis whose cell stride is `stride`.
  void Accumulate(std::size_t stride) {
    for (std::size_t i = stride; i < kCells; ++i) {
      const bool firstPlane = (i / stride) % kSide == 0;
      if (firstPlane) continue;
      for (int s = 0; s < kSumCount; ++s) cells_[i][s] += cells_[i - stride][s];
    }
  }

  std::vector<Sums> cells_;
};

// A box of grid cells: low (exclusive) to high (inclusive) on each axis, in cumulative indices.
struct Box {
  std::array<int, 3> low{0, 0, 0};
  std::array<int, 3> high{32, 32, 32};
  Sums sums{};
  std::uint64_t spread = 0;  // summed squared distance of its pixels from their mean
};

Sums BoxSums(const CumulativeMoments& m, const Box& box) {
  const auto [r0, g0, b0] = box.low;
  const auto [r1, g1, b1] = box.high;
  Sums out{};
  // Inclusion-exclusion; unsigned wrap-around cancels in the total.
  for (int s = 0; s < kSumCount; ++s) {
    out[s] = m.At(r1, g1, b1)[s] - m.At(r1, g1, b0)[s] - m.At(r1, g0, b1)[s] + m.At(r1, g0, b0)[s] -
             m.At(r0, g1, b1)[s] + m.At(r0, g1, b0)[s] + m.At(r0, g0, b1)[s] - m.At(r0, g0, b0)[s];
  }
  return out;
}

std::uint64_t SquaredMeanTerm(const Sums& s) {
  return SquareOverWeight(s[kRed], s[kWeight]) + SquareOverWeight(s[kGreen], s[kWeight]) +
         SquareOverWeight(s[kBlue], s[kWeight]);
}

void Measure(const CumulativeMoments& m, Box& box) {
  box.sums = BoxSums(m, box);
  box.spread = box.sums[kSquares] - SquaredMeanTerm(box.sums);
}

Sums Difference(const Sums& a, const Sums& b) {
  Sums out{};
  for (int s = 0; s < kSumCount; ++s) out[s] = a[s] - b[s];
  return out;
}

// Splits `box` at its best plane into itself (the lower part) and `upper`.
// REQUIRES: the box holds two colours or more.
void SplitBox(const CumulativeMoments& m, Box& box, Box& upper) {
  int bestAxis = -1;
  int bestPlane = 0;
  std::uint64_t bestScore = 0;
  for (int axis = 0; axis < 3; ++axis) {
    for (int plane = box.low[axis] + 1; plane < box.high[axis]; ++plane) {
      Box lower = box;
      lower.high[axis] = plane;
      const Sums low = BoxSums(m, lower);
      const Sums high = Difference(box.sums, low);
      if (low[kWeight] == 0 || high[kWeight] == 0) continue;
      // Least spread left in the halves = largest squared-mean terms.
      const std::uint64_t score = SquaredMeanTerm(low) + SquaredMeanTerm(high);
      if (bestAxis < 0 || score > bestScore) {
        bestAxis = axis;
        bestPlane = plane;
        bestScore = score;
      }
    }
  }
  upper = box;
  upper.low[bestAxis] = bestPlane;
  box.high[bestAxis] = bestPlane;
  Measure(m, box);
  Measure(m, upper);
}

// The box with two colours or more whose spread is largest (the first of equals).
std::size_t WidestBox(const std::vector<Box>& boxes) {
  std::size_t widest = boxes.size();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].sums[kColors] < 2) continue;
    if (widest == boxes.size() || boxes[i].spread > boxes[widest].spread) widest = i;
  }
  return widest;
}

}  // namespace

std::vector<ColorMoments> SplitColorBoxes(const ColorHistogram& histogram, int boxes) {
  const CumulativeMoments moments(histogram);
  std::vector<Box> made(1);
  made.reserve(static_cast<std::size_t>(boxes));
  Measure(moments, made[0]);
  while (made.size() < static_cast<std::size_t>(boxes)) {
    const std::size_t widest = WidestBox(made);
    Box upper;
    SplitBox(moments, made[widest], upper);
    made.push_back(upper);
  }
  std::vector<ColorMoments> out;
  out.reserve(made.size());
  for (const Box& box : made) {
    out.push_back({box.sums[kWeight], box.sums[kRed], box.sums[kGreen], box.sums[kBlue]});
  }
  return out;
}

}  // namespace orvane
