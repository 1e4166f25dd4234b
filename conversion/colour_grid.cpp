#include "conversion/colour_grid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <utility>

namespace orvane {

namespace {

// The 5-bit value whose widened value g makes w * g^2 - 2 * s * g smallest: the grid value
// that serves pixels of weight w and channel sum s best. The cost falls towards g = s / w and
// rises after it, so the best is one of the two grid values around s / w.
int BestChannel(std::uint64_t weight, std::uint64_t sum) {
  const std::uint64_t mean = sum / weight;  // 0..255
  int below = static_cast<int>(mean >> 3);  // WidenChannel(below) <= mean for the largest such
  if (WidenChannel(below) > static_cast<int>(mean)) --below;
  if (below == 31) return 31;
  const auto cost = [&](int v) {
    const std::int64_t g = WidenChannel(v);
    return static_cast<std::int64_t>(weight) * g * g - 2 * static_cast<std::int64_t>(sum) * g;
  };
  return cost(below + 1) < cost(below) ? below + 1 : below;
}

}  // namespace

std::int64_t ServingCost(const ColorMoments& m, Color555 c) {
  const auto w = static_cast<std::int64_t>(m.weight);
  const std::int64_t r = WidenChannel(RedOf(c));
  const std::int64_t g = WidenChannel(GreenOf(c));
  const std::int64_t b = WidenChannel(BlueOf(c));
  return w * (r * r + g * g + b * b) -
         2 * (static_cast<std::int64_t>(m.red) * r + static_cast<std::int64_t>(m.green) * g +
              static_cast<std::int64_t>(m.blue) * b);
}

ChosenColors::ChosenColors(std::size_t count)
    : color_(count, 0),
      r_(count, 0),
      g_(count, 0),
      b_(count, 0),
      owner_(kColor555Count, kNoColor) {}

void ChosenColors::Place(std::size_t j, Color555 c) {
  if (owner_[color_[j]] == static_cast<int>(j)) owner_[color_[j]] = kNoColor;
  color_[j] = c;
  const Rgb p = Widen(c);
  r_[j] = p.r;
  g_[j] = p.g;
  b_[j] = p.b;
  owner_[c] = static_cast<int>(j);
}

namespace {

constexpr float kNone = std::numeric_limits<float>::infinity();

// The nearest to `p` of the points begin..end-1 of the channel arrays (the first of equals),
// as {index, squared distance}, or {end, kNone} when there is none; several points at a time,
// without branches.
std::pair<int, float> Least(const Rgb& p, const float* r, const float* g, const float* b, int begin,
                            int end) {
  float least = kNone;
  int at = end;
  int j = begin;
#if defined(__SSE2__)
  if (end - begin >= 8) {
    // Two sets of four lanes, eight points a step, so that the two chains of minimums overlap.
    // Each lane keeps the first of its equals; the lanes are merged by distance, then index.
    const __m128 pr = _mm_set1_ps(p.r), pg = _mm_set1_ps(p.g), pb = _mm_set1_ps(p.b);
    __m128 least4[2] = {_mm_set1_ps(kNone), _mm_set1_ps(kNone)};
    __m128i at4[2] = {_mm_set1_epi32(end), _mm_set1_epi32(end)};
    __m128i index4[2] = {_mm_setr_epi32(j, j + 1, j + 2, j + 3),
                         _mm_setr_epi32(j + 4, j + 5, j + 6, j + 7)};
    const __m128i eight = _mm_set1_epi32(8);
    for (; j + 8 <= end; j += 8) {
      for (int half = 0; half < 2; ++half) {
        const int at = j + 4 * half;
        const __m128 dr = _mm_sub_ps(pr, _mm_loadu_ps(r + at));
        const __m128 dg = _mm_sub_ps(pg, _mm_loadu_ps(g + at));
        const __m128 db = _mm_sub_ps(pb, _mm_loadu_ps(b + at));
        const __m128 d =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
        const __m128i nearer = _mm_castps_si128(_mm_cmplt_ps(d, least4[half]));
        least4[half] = _mm_min_ps(d, least4[half]);
        at4[half] =
            _mm_or_si128(_mm_and_si128(nearer, index4[half]), _mm_andnot_si128(nearer, at4[half]));
        index4[half] = _mm_add_epi32(index4[half], eight);
      }
    }
    alignas(16) float leastLanes[8];
    alignas(16) int atLanes[8];
    for (int half = 0; half < 2; ++half) {
      _mm_store_ps(leastLanes + 4 * half, least4[half]);
      _mm_store_si128(reinterpret_cast<__m128i*>(atLanes + 4 * half), at4[half]);
    }
    for (int lane = 0; lane < 8; ++lane) {
      if (leastLanes[lane] < least || (leastLanes[lane] == least && atLanes[lane] < at)) {
        least = leastLanes[lane];
        at = atLanes[lane];
      }
    }
  }
#endif
  for (; j < end; ++j) {
    const float dr = p.r - r[j];
    const float dg = p.g - g[j];
    const float db = p.b - b[j];
    const float d = dr * dr + dg * dg + db * db;
    if (d < least) {
      least = d;
      at = j;
    }
  }
  return {at, least};
}

}  // namespace

ChosenColors::Nearest ChosenColors::NearestTo(const Rgb& p, int skip) const {
  const int n = static_cast<int>(color_.size());
  std::pair<int, float> best;
  if (skip == kNoColor) {
    best = Least(p, r_.data(), g_.data(), b_.data(), 0, n);
  } else {
    best = Least(p, r_.data(), g_.data(), b_.data(), 0, skip);
    const std::pair<int, float> after = Least(p, r_.data(), g_.data(), b_.data(), skip + 1, n);
    if (after.second < best.second) best = after;
  }
  if (best.second == kNone) return {};
  return {best.first, static_cast<std::uint32_t>(best.second)};
}

Color555 ChosenColors::BestPointFor(std::size_t j, const ColorMoments& m) const {
  const int r = BestChannel(m.weight, m.red);
  const int g = BestChannel(m.weight, m.green);
  const int b = BestChannel(m.weight, m.blue);
  if (UsableFor(j, GridColor(r, g, b))) return GridColor(r, g, b);
  for (int radius = 1;; ++radius) {
    Color555 best = 0;
    std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dg = -radius; dg <= radius; ++dg) {
        for (int db = -radius; db <= radius; ++db) {
          if (!OnGrid(r + dr, g + dg, b + db)) continue;
          const Color555 c = GridColor(r + dr, g + dg, b + db);
          if (!UsableFor(j, c)) continue;
          const std::int64_t cost = ServingCost(m, c);
          if (cost < bestCost) {
            best = c;
            bestCost = cost;
          }
        }
      }
    }
    if (bestCost != std::numeric_limits<std::int64_t>::max()) return best;
  }
}

}  // namespace orvane
