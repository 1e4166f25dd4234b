// A chosen colour k is nearest to some point p of a cell only if distance(k, cell) <=
// distance(p, nearest) <= the least over all chosen colours of their distance from the cell's
// farthest corner. Every equally near one passes the same test, so looking through the list in
// ascending order and keeping the first of equals gives the lowest-numbered, as a search
// through all of them does.

#include "conversion/colour_grid_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

constexpr int kCellShift = 2;  // 4 points a side
constexpr int kCellsPerSide = 32 >> kCellShift;
constexpr int kCellCount = kCellsPerSide * kCellsPerSide * kCellsPerSide;

int CellOf(Color555 c) {
  return ((RedOf(c) >> kCellShift) * kCellsPerSide + (GreenOf(c) >> kCellShift)) * kCellsPerSide +
         (BlueOf(c) >> kCellShift);
}

// The widened values a cell spans on one channel, from its place `at` along it.
struct Span {
  float low = 0;
  float high = 0;
};
Span SpanOf(int at) {
  return {static_cast<float>(WidenChannel(at << kCellShift)),
          static_cast<float>(WidenChannel(((at + 1) << kCellShift) - 1))};
}

float Square(float v) { return v * v; }

// The squared distance of v from the span (0 within it), and of its farther end.
float Nearer(float v, const Span& s) { return Square(std::max({s.low - v, v - s.high, 0.0f})); }
float Farther(float v, const Span& s) { return Square(std::max(v - s.low, s.high - v)); }

#if defined(__SSE2__)
__m128 Square(__m128 v) { return _mm_mul_ps(v, v); }
__m128 Nearer(__m128 v, __m128 low, __m128 high) {
  return Square(_mm_max_ps(_mm_max_ps(_mm_sub_ps(low, v), _mm_sub_ps(v, high)), _mm_setzero_ps()));
}
__m128 Farther(__m128 v, __m128 low, __m128 high) {
  return Square(_mm_max_ps(_mm_sub_ps(v, low), _mm_sub_ps(high, v)));
}
#endif

}  // namespace

NearestChosenIndex::NearestChosenIndex(const ChosenColors& chosen)
    : chosen_(chosen), candidates_(kCellCount), made_(kCellCount, 0) {}

ChosenColors::Nearest NearestChosenIndex::NearestTo(Color555 c) {
  const Rgb p = Widen(c);
  ChosenColors::Nearest best;
  for (const std::uint8_t k : CandidatesOf(CellOf(c))) {
    const std::uint32_t d = Distance(p, chosen_.At(k));
    if (d < best.distance) best = {k, d};
  }
  return best;
}

const std::vector<std::uint8_t>& NearestChosenIndex::CandidatesOf(int cell) {
  std::vector<std::uint8_t>& list = candidates_[static_cast<std::size_t>(cell)];
  if (made_[static_cast<std::size_t>(cell)]) return list;
  made_[static_cast<std::size_t>(cell)] = 1;
  const Span red = SpanOf(cell / (kCellsPerSide * kCellsPerSide));
  const Span green = SpanOf(cell / kCellsPerSide % kCellsPerSide);
  const Span blue = SpanOf(cell % kCellsPerSide);
  const std::size_t count = chosen_.Size();
  const float* r = chosen_.Reds();
  const float* g = chosen_.Greens();
  const float* b = chosen_.Blues();
  std::vector<float> nearest(count);
  float reachesAll = std::numeric_limits<float>::infinity();
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 redLow = _mm_set1_ps(red.low), redHigh = _mm_set1_ps(red.high);
  const __m128 greenLow = _mm_set1_ps(green.low), greenHigh = _mm_set1_ps(green.high);
  const __m128 blueLow = _mm_set1_ps(blue.low), blueHigh = _mm_set1_ps(blue.high);
  __m128 reaches = _mm_set1_ps(reachesAll);
  for (; k + 4 <= count; k += 4) {
    const __m128 qr = _mm_loadu_ps(r + k), qg = _mm_loadu_ps(g + k), qb = _mm_loadu_ps(b + k);
    _mm_storeu_ps(&nearest[k], _mm_add_ps(_mm_add_ps(Nearer(qr, redLow, redHigh),
                                                     Nearer(qg, greenLow, greenHigh)),
                                          Nearer(qb, blueLow, blueHigh)));
    reaches = _mm_min_ps(reaches, _mm_add_ps(_mm_add_ps(Farther(qr, redLow, redHigh),
                                                        Farther(qg, greenLow, greenHigh)),
                                             Farther(qb, blueLow, blueHigh)));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, reaches);
  for (const float lane : lanes) reachesAll = std::min(reachesAll, lane);
#endif
  for (; k < count; ++k) {
    nearest[k] = Nearer(r[k], red) + Nearer(g[k], green) + Nearer(b[k], blue);
    reachesAll =
        std::min(reachesAll, Farther(r[k], red) + Farther(g[k], green) + Farther(b[k], blue));
  }
  for (k = 0; k < count; ++k) {
    if (nearest[k] <= reachesAll) list.push_back(static_cast<std::uint8_t>(k));
  }
  return list;
}

}  // namespace orvane
