// The colour reduction: Wu's boxes for a start (colour_boxes.h), then the search on the
// 15-bit grid (colour_grid_search.h).

#include "conversion/colour_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "conversion/colour_boxes.h"
#include "conversion/colour_grid_search.h"

namespace orvane {

void ColorHistogram::AddPixels(const Bitmap& bitmap) {
  // Pixels that differ only in the low three bits of a channel count as one colour, and Add drops
  // the background ones.
  for (const std::uint32_t pixel : bitmap.pixels) Add(ToColor555(pixel));
}

int ColorHistogram::Distinct() const {
  return static_cast<int>(
      std::count_if(count.begin(), count.end(), [](std::uint64_t n) { return n != 0; }));
}

std::uint64_t ColorHistogram::Total() const {
  std::uint64_t total = 0;
  for (const std::uint64_t n : count) total += n;
  return total;
}

void ApplyReduction(const ColorReduction& reduction, Bitmap& bitmap) {
  for (std::uint32_t& pixel : bitmap.pixels) {
    const Color555 c = ToColor555(pixel);
    const Color555 chosen = reduction.map[c];
    // Rewriting a pixel whose colour maps to itself would alter the low bits of its channels.
    if (chosen == c) continue;
    // Red is the top field of a Color555 but the low byte of a pixel, so the channels swap ends:
    // 0x7C00 becomes 0x0000FF.
    pixel = static_cast<std::uint32_t>(WidenChannel((chosen >> 10) & 31)) |
            static_cast<std::uint32_t>(WidenChannel((chosen >> 5) & 31)) << 8 |
            static_cast<std::uint32_t>(WidenChannel(chosen & 31)) << 16;
  }
}

double PsnrOverDrawnPixels(std::uint64_t squaredError, std::uint64_t pixels) {
  if (squaredError == 0) return std::numeric_limits<double>::infinity();
  // Error 300 over 100 pixels is a mean square of 1 per channel, about 48.1 dB.
  const double meanSquare = static_cast<double>(squaredError) / (3.0 * static_cast<double>(pixels));
  return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

namespace {

// Walking the grid upwards leaves the colours already sorted; the errors keep their defaults of 0.
ColorReduction Identity(const ColorHistogram& histogram) {
  ColorReduction out;
  for (int c = 0; c < kColor555Count; ++c) {
    out.map[c] = static_cast<Color555>(c);
    if (histogram.count[c] != 0) out.colors.push_back(static_cast<Color555>(c));
  }
  return out;
}

ColorReduction Result(const ColorHistogram& histogram, const GridChoice& choice) {
  ColorReduction out;
  // Colours the histogram lacks, background included, keep this identity entry; the loop below
  // overwrites only drawn ones.
  for (int c = 0; c < kColor555Count; ++c) out.map[c] = static_cast<Color555>(c);
  out.colors = choice.chosen;
  // Sorting cannot upset the map, since servedBy holds colours, not positions in chosen.
  std::sort(out.colors.begin(), out.colors.end());
  std::uint64_t pixels = 0;
  double distanceSum = 0;
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < choice.drawn.size(); ++i) {
    const std::uint64_t n = histogram.count[choice.drawn[i]];
    const std::uint32_t d = choice.error[i];
    out.map[choice.drawn[i]] = choice.servedBy[i];
    // With under 2^40 pixels and d below 2^18, the sum stays under 2^58.
    out.squaredError += n * d;
    pixels += n;
    // Averages distances, not squares: three pixels at d = 4 and one at d = 36 give (3 * 2 + 6) /
    // 4 = 3.
    distanceSum += static_cast<double>(n) * std::sqrt(static_cast<double>(d));
    largest = std::max(largest, d);
  }
  out.meanError = distanceSum / static_cast<double>(pixels);
  out.maxError = std::sqrt(static_cast<double>(largest));
  return out;
}

}  // namespace

ColorReduction ReduceColors(const ColorHistogram& histogram, int maxColors) {
  // SearchOnGrid requires more drawn colours than start groups, so a histogram that already fits
  // must return here.
  if (histogram.Distinct() <= maxColors) return Identity(histogram);
  return Result(histogram, SearchOnGrid(histogram, SplitColorBoxes(histogram, maxColors)));
}

}  // namespace orvane
