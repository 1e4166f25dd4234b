#include "ui/core/onion_skin.h"

#include <utility>

namespace orvane::viewer {

namespace {

int GhostAlpha(int distance, int count, int opacityPercent) {
  const int scaled = opacityPercent * 255 * (count + 1 - distance);
  const int whole = 100 * count;
  return (scaled + whole / 2) / whole;
}

}  // namespace

std::vector<OnionGhost> OnionGhosts(std::size_t shown, std::size_t frameCount, int count,
                                    int opacityPercent) {
  // Chosen nearest first (each other frame once, where it is nearest, the past first), painted
  // farthest first: at each distance the past, then the future.
  std::vector<std::vector<OnionGhost>> byDistance;
  std::vector<bool> taken(frameCount, false);
  taken[shown] = true;
  for (int distance = 1; distance <= count; ++distance) {
    const std::size_t d = static_cast<std::size_t>(distance) % frameCount;
    const int alpha = GhostAlpha(distance, count, opacityPercent);
    std::vector<OnionGhost>& ring = byDistance.emplace_back();
    for (const auto& [frame, past] : {std::pair{(shown + frameCount - d) % frameCount, true},
                                      std::pair{(shown + d) % frameCount, false}}) {
      if (taken[frame]) continue;
      taken[frame] = true;
      ring.push_back({frame, past, alpha});
    }
  }
  std::vector<OnionGhost> ghosts;
  for (auto ring = byDistance.rbegin(); ring != byDistance.rend(); ++ring) {
    ghosts.insert(ghosts.end(), ring->begin(), ring->end());
  }
  return ghosts;
}

}  // namespace orvane::viewer
