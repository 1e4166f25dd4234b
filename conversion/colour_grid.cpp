#include "conversion/colour_grid.h"

#include <limits>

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

std::int64_t ServingCost(const ColourMoments& m, Color555 c) {
  const auto w = static_cast<std::int64_t>(m.weight);
  const std::int64_t r = WidenChannel(RedOf(c));
  const std::int64_t g = WidenChannel(GreenOf(c));
  const std::int64_t b = WidenChannel(BlueOf(c));
  return w * (r * r + g * g + b * b) -
         2 * (static_cast<std::int64_t>(m.red) * r + static_cast<std::int64_t>(m.green) * g +
              static_cast<std::int64_t>(m.blue) * b);
}

ChosenColours::ChosenColours(std::size_t count)
    : colour_(count, 0),
      r_(count, 0),
      g_(count, 0),
      b_(count, 0),
      owner_(kColour555Count, kNoColour) {}

void ChosenColours::Place(std::size_t j, Color555 c) {
  if (owner_[colour_[j]] == static_cast<int>(j)) owner_[colour_[j]] = kNoColour;
  colour_[j] = c;
  const Rgb p = Widen(c);
  r_[j] = p.r;
  g_[j] = p.g;
  b_[j] = p.b;
  owner_[c] = static_cast<int>(j);
}

void ChosenColours::DistancesFrom(const Rgb& p, std::vector<std::uint32_t>& out) const {
  const std::size_t n = colour_.size();
  out.resize(n);
  const float* r = r_.data();
  const float* g = g_.data();
  const float* b = b_.data();
  std::uint32_t* d = out.data();
  for (std::size_t j = 0; j < n; ++j) {
    const float dr = p.r - r[j];
    const float dg = p.g - g[j];
    const float db = p.b - b[j];
    d[j] = static_cast<std::uint32_t>(static_cast<std::int32_t>(dr * dr + dg * dg + db * db));
  }
}

Color555 ChosenColours::BestPointFor(std::size_t j, const ColourMoments& m) const {
  const int r = BestChannel(m.weight, m.red);
  const int g = BestChannel(m.weight, m.green);
  const int b = BestChannel(m.weight, m.blue);
  if (UsableFor(j, GridColour(r, g, b))) return GridColour(r, g, b);
  for (int radius = 1;; ++radius) {
    Color555 best = 0;
    std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
    for (int dr = -radius; dr <= radius; ++dr) {
      for (int dg = -radius; dg <= radius; ++dg) {
        for (int db = -radius; db <= radius; ++db) {
          if (!OnGrid(r + dr, g + dg, b + db)) continue;
          const Color555 c = GridColour(r + dr, g + dg, b + db);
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
