// The search keeps, for every drawn colour, its nearest chosen colour and their squared
// distance, exact at every moment. A chosen colour is "unsettled" when it moved or the drawn
// colours it serves changed since its grid steps were last tried; steps are tried for unsettled
// ones until none is left, and for every chosen colour once more at the end, so the result is
// a true local optimum for all three kinds of step.

#include "conversion/colour_grid_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orvane {

namespace {

constexpr int kNone = -1;

// Drawn colours with the largest errors tried as new places in one swap.
constexpr std::size_t kSwapCandidates = 16;

constexpr int RedOf(Color555 c) { return (c >> 10) & 31; }
constexpr int GreenOf(Color555 c) { return (c >> 5) & 31; }
constexpr int BlueOf(Color555 c) { return c & 31; }
constexpr Color555 GridColour(int r, int g, int b) {
  return static_cast<Color555>((r << 10) | (g << 5) | b);
}
constexpr bool OnGrid(int r, int g, int b) {
  return r >= 0 && r <= 31 && g >= 0 && g <= 31 && b >= 0 && b <= 31;
}

// 8-bit channel values held as floats: every distance is a whole number below 2^24, which
// float arithmetic gives exactly in any order on any machine, and floats let the compiler
// work out many distances at once.
struct Rgb {
  float r = 0;
  float g = 0;
  float b = 0;
};

Rgb Widen(Color555 c) {
  return {static_cast<float>(WidenChannel(RedOf(c))), static_cast<float>(WidenChannel(GreenOf(c))),
          static_cast<float>(WidenChannel(BlueOf(c)))};
}

inline std::uint32_t Distance(const Rgb& a, const Rgb& b) {
  const float dr = a.r - b.r;
  const float dg = a.g - b.g;
  const float db = a.b - b.b;
  return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// The smallest whole number whose square is at least `v`.
std::uint32_t CeilSqrt(std::uint32_t v) {
  auto root = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(v)));
  while (root * root > v) --root;
  while (root * root < v) ++root;
  return root;
}

// A grid step moves a point by at most sqrt(3 * 9^2) < 16 in 8-bit values.
constexpr std::uint32_t kStepReach = 16;

// How near chosen colour c must be to a drawn colour at distance d from its own chosen colour
// for a grid step of c to take the drawn colour over: distance(c) < this.
std::uint32_t StepReach(std::uint32_t d) {
  const std::uint32_t reach = CeilSqrt(d) + kStepReach;
  return reach * reach;
}

// The drawn colours of the histogram, ascending.
struct Points {
  std::vector<Color555> colour;
  std::vector<Rgb> rgb;
  std::vector<std::uint64_t> weight;

  explicit Points(const ColourHistogram& histogram) {
    for (int c = 0; c < kColour555Count; ++c) {
      if (histogram.count[c] == 0) continue;
      colour.push_back(static_cast<Color555>(c));
      rgb.push_back(Widen(static_cast<Color555>(c)));
      weight.push_back(histogram.count[c]);
    }
  }
  std::size_t Size() const { return colour.size(); }
};

// The per-channel grid value that serves pixels of weight w and channel sum s best: the 5-bit
// v whose widened value g makes w * g^2 - 2 * s * g smallest.
int BestChannel(std::uint64_t weight, std::uint64_t sum) {
  int best = 0;
  std::int64_t bestCost = 0;
  for (int v = 0; v < 32; ++v) {
    const auto g = static_cast<std::int64_t>(WidenChannel(v));
    const std::int64_t cost =
        static_cast<std::int64_t>(weight) * g * g - 2 * static_cast<std::int64_t>(sum) * g;
    if (v == 0 || cost < bestCost) {
      best = v;
      bestCost = cost;
    }
  }
  return best;
}

// The squared error of serving pixels with moments `m` from grid point `c`, less a constant
// that depends only on the pixels.
std::int64_t ServingCost(const ColourMoments& m, Color555 c) {
  const auto w = static_cast<std::int64_t>(m.weight);
  const std::int64_t r = WidenChannel(RedOf(c)), g = WidenChannel(GreenOf(c)),
                     b = WidenChannel(BlueOf(c));
  return w * (r * r + g * g + b * b) -
         2 * (static_cast<std::int64_t>(m.red) * r + static_cast<std::int64_t>(m.green) * g +
              static_cast<std::int64_t>(m.blue) * b);
}

// The chosen colours: grid points, each taken by at most one.
class Centres {
 public:
  explicit Centres(std::size_t count) : colour_(count, 0), rgb_(count) { owner_.fill(kNone); }

  std::size_t Size() const { return colour_.size(); }
  Color555 Colour(std::size_t j) const { return colour_[j]; }
  const Rgb& At(std::size_t j) const { return rgb_[j]; }
  bool Free(Color555 c) const { return !IsBackground(c) && owner_[c] == kNone; }
  bool UsableFor(std::size_t j, Color555 c) const {
    return Free(c) || owner_[c] == static_cast<int>(j);
  }

  // REQUIRES: UsableFor(j, c).
  void Place(std::size_t j, Color555 c) {
    if (owner_[colour_[j]] == static_cast<int>(j)) owner_[colour_[j]] = kNone;
    colour_[j] = c;
    rgb_[j] = Widen(c);
    owner_[c] = static_cast<int>(j);
  }

  // Fills `out` with the squared distance of every chosen colour from `p`.
  void DistancesFrom(const Rgb& p, std::vector<std::uint32_t>& out) const {
    out.resize(rgb_.size());
    for (std::size_t j = 0; j < rgb_.size(); ++j) out[j] = Distance(p, rgb_[j]);
  }

  // The grid point usable for j that serves pixels with moments `m` best: the per-channel best
  // point, or when that is taken or background, the best in the nearest shell around it that
  // has a usable point.
  Color555 BestPointFor(std::size_t j, const ColourMoments& m) const {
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

 private:
  std::vector<Color555> colour_;
  std::vector<Rgb> rgb_;
  std::array<int, kColour555Count> owner_{};
};

struct Nearest {
  int index = kNone;
  std::uint32_t distance = std::numeric_limits<std::uint32_t>::max();
};

// The smallest of `d` other than at `skip` (the first of equals).
Nearest SmallestExcept(const std::vector<std::uint32_t>& d, int skip) {
  Nearest best;
  for (std::size_t j = 0; j < d.size(); ++j) {
    if (d[j] < best.distance && static_cast<int>(j) != skip) best = {static_cast<int>(j), d[j]};
  }
  return best;
}

// The 26 grid steps.
struct Step {
  int dr, dg, db;
};
constexpr std::array<Step, 26> MakeSteps() {
  std::array<Step, 26> steps{};
  std::size_t n = 0;
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dg = -1; dg <= 1; ++dg) {
      for (int db = -1; db <= 1; ++db) {
        if (dr != 0 || dg != 0 || db != 0) steps[n++] = {dr, dg, db};
      }
    }
  }
  return steps;
}
constexpr std::array<Step, 26> kSteps = MakeSteps();

class GridSearch {
 public:
  GridSearch(const Points& points, const std::vector<ColourMoments>& start)
      : points_(points),
        centres_(start.size()),
        nearest_(points.Size(), 0),
        distance_(points.Size(), 0),
        reach_(points.Size(), 0),
        unsettled_(start.size(), 1) {
    for (std::size_t j = 0; j < start.size(); ++j) {
      centres_.Place(j, centres_.BestPointFor(j, start[j]));
    }
    AssignAll();
  }

  void Run() {
    do {
      Settle();
      while (Swap()) Settle();
    } while (StepEvery());
  }

  const Centres& Chosen() const { return centres_; }
  int NearestOf(std::size_t i) const { return nearest_[i]; }
  std::uint32_t DistanceOf(std::size_t i) const { return distance_[i]; }

 private:
  // ---- Assignment ----

  void Serve(std::size_t i, int j, std::uint32_t d) {
    if (nearest_[i] != j) {
      unsettled_[static_cast<std::size_t>(nearest_[i])] = 1;
      unsettled_[static_cast<std::size_t>(j)] = 1;
      nearest_[i] = j;
    }
    distance_[i] = d;
    reach_[i] = StepReach(d);
  }

  // Drawn colour i to its nearest chosen colour; the one serving it stays among equals.
  void AssignNearest(std::size_t i) {
    centres_.DistancesFrom(points_.rgb[i], scratch_);
    const int current = nearest_[i];
    const Nearest best = SmallestExcept(scratch_, kNone);
    const std::uint32_t here = scratch_[static_cast<std::size_t>(current)];
    Serve(i, here == best.distance ? current : best.index, best.distance);
  }

  void AssignAll() {
    for (std::size_t i = 0; i < points_.Size(); ++i) AssignNearest(i);
  }

  // Reassigns after the chosen colours `moved` (ascending) moved: their drawn colours look
  // among all again, the others only at the moved ones.
  void AssignAfterMoves(const std::vector<int>& moved) {
    std::vector<char> isMoved(centres_.Size(), 0);
    for (const int j : moved) isMoved[static_cast<std::size_t>(j)] = 1;
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      if (isMoved[static_cast<std::size_t>(nearest_[i])]) {
        AssignNearest(i);
        continue;
      }
      int best = nearest_[i];
      std::uint32_t bestDistance = distance_[i];
      for (const int j : moved) {
        const std::uint32_t d = Distance(points_.rgb[i], centres_.At(static_cast<std::size_t>(j)));
        if (d < bestDistance) {
          best = j;
          bestDistance = d;
        }
      }
      if (best != nearest_[i]) Serve(i, best, bestDistance);
    }
  }

  void Move(std::size_t j, Color555 c) {
    centres_.Place(j, c);
    unsettled_[j] = 1;
  }

  // ---- k-means on the grid ----

  std::vector<ColourMoments> ServedMoments() const {
    std::vector<ColourMoments> moments(centres_.Size());
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      ColourMoments& m = moments[static_cast<std::size_t>(nearest_[i])];
      const std::uint64_t w = points_.weight[i];
      const Rgb& p = points_.rgb[i];
      m.weight += w;
      m.red += w * static_cast<std::uint64_t>(p.r);
      m.green += w * static_cast<std::uint64_t>(p.g);
      m.blue += w * static_cast<std::uint64_t>(p.b);
    }
    return moments;
  }

  // Moves every chosen colour to the grid point that serves its pixels best (when strictly
  // better), then those serving nothing to the drawn colours with the largest errors, and
  // reassigns. Returns whether anything moved.
  bool MoveToMeans() {
    const std::vector<ColourMoments> moments = ServedMoments();
    std::vector<int> moved;
    for (std::size_t j = 0; j < centres_.Size(); ++j) {
      if (moments[j].weight == 0) continue;
      const Color555 target = centres_.BestPointFor(j, moments[j]);
      if (ServingCost(moments[j], target) < ServingCost(moments[j], centres_.Colour(j))) {
        Move(j, target);
        moved.push_back(static_cast<int>(j));
      }
    }
    for (std::size_t j = 0; j < centres_.Size(); ++j) {
      if (moments[j].weight != 0) continue;
      MoveToWorstServed(j);
      moved.push_back(static_cast<int>(j));
    }
    std::sort(moved.begin(), moved.end());
    if (!moved.empty()) AssignAfterMoves(moved);
    return !moved.empty();
  }

  // Moves chosen colour j (serving nothing) onto the drawn colour with the largest error.
  void MoveToWorstServed(std::size_t j) {
    std::size_t worst = 0;
    std::uint64_t worstError = 0;
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      const std::uint64_t error = points_.weight[i] * distance_[i];
      if (error > worstError) {
        worst = i;
        worstError = error;
      }
    }
    // A drawn colour with an error is no chosen colour, so its grid point is free.
    Move(j, points_.colour[worst]);
    Serve(worst, static_cast<int>(j), 0);
  }

  // ---- Grid steps ----

  // k-means and grid steps of the unsettled chosen colours until all are settled.
  void Settle() {
    while (true) {
      if (MoveToMeans()) continue;
      bool any = false;
      for (std::size_t j = 0; j < centres_.Size(); ++j) {
        if (!unsettled_[j]) continue;
        any = true;
        TryStep(j);
      }
      if (!any) return;
    }
  }

  // A grid step tried for every chosen colour. Returns whether any was taken.
  bool StepEvery() {
    bool moved = false;
    for (std::size_t j = 0; j < centres_.Size(); ++j) moved |= TryStep(j);
    return moved;
  }

  bool TryStep(std::size_t j) {
    unsettled_[j] = 0;
    Gather(j);
    const Color555 here = centres_.Colour(j);
    Color555 bestPoint = here;
    std::int64_t bestChange = 0;
    for (const Step& s : kSteps) {
      const int r = RedOf(here) + s.dr, g = GreenOf(here) + s.dg, b = BlueOf(here) + s.db;
      if (!OnGrid(r, g, b)) continue;
      const Color555 point = GridColour(r, g, b);
      if (!centres_.Free(point)) continue;
      const std::int64_t change = ErrorChange(Widen(point));
      if (change < bestChange) {
        bestPoint = point;
        bestChange = change;
      }
    }
    if (bestPoint == here) return false;
    Apply(j, bestPoint);
    return true;
  }

  // The drawn colours a grid step of chosen colour j can affect: those it serves, with their
  // next nearest chosen colour, and those near enough to come to it.
  void Gather(std::size_t j) {
    served_.clear();
    others_.clear();
    const Rgb c = centres_.At(j);
    const int self = static_cast<int>(j);
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      if (nearest_[i] == self) {
        centres_.DistancesFrom(points_.rgb[i], scratch_);
        const Nearest next = SmallestExcept(scratch_, self);
        served_.push_back({i, next.index, next.distance});
      } else if (Distance(points_.rgb[i], c) < reach_[i]) {
        others_.push_back(i);
      }
    }
  }

  // The change of the total error if the chosen colour gathered for moved to `point`.
  std::int64_t ErrorChange(const Rgb& point) const {
    std::int64_t change = 0;
    for (const Served& s : served_) {
      const std::uint32_t d = std::min(Distance(points_.rgb[s.point], point), s.nextDistance);
      change += static_cast<std::int64_t>(points_.weight[s.point]) *
                (static_cast<std::int64_t>(d) - static_cast<std::int64_t>(distance_[s.point]));
    }
    for (const std::size_t i : others_) {
      const std::uint32_t d = Distance(points_.rgb[i], point);
      if (d < distance_[i]) {
        change -= static_cast<std::int64_t>(points_.weight[i]) *
                  static_cast<std::int64_t>(distance_[i] - d);
      }
    }
    return change;
  }

  void Apply(std::size_t j, Color555 point) {
    Move(j, point);
    const Rgb p = centres_.At(j);
    for (const Served& s : served_) {
      const std::uint32_t d = Distance(points_.rgb[s.point], p);
      if (d <= s.nextDistance) {
        Serve(s.point, static_cast<int>(j), d);
      } else {
        Serve(s.point, s.next, s.nextDistance);
      }
    }
    for (const std::size_t i : others_) {
      const std::uint32_t d = Distance(points_.rgb[i], p);
      if (d < distance_[i]) Serve(i, static_cast<int>(j), d);
    }
  }

  // ---- Swaps ----

  // Takes the best swap of one chosen colour to one of the drawn colours with the largest
  // errors, when it lowers the total. Returns whether it did.
  bool Swap() {
    if (centres_.Size() < 2) return false;
    FindNext();
    const std::vector<std::int64_t> removal = RemovalLosses();
    std::int64_t bestChange = 0;
    std::size_t bestPoint = 0;
    int bestCentre = kNone;
    std::vector<std::int64_t> kept(centres_.Size());
    for (const std::size_t y : SwapCandidates()) {
      const Rgb place = points_.rgb[y];
      std::int64_t gain = 0;
      std::fill(kept.begin(), kept.end(), 0);
      for (std::size_t i = 0; i < points_.Size(); ++i) {
        const std::uint32_t d = Distance(points_.rgb[i], place);
        if (d >= next_[i].distance) continue;
        const auto w = static_cast<std::int64_t>(points_.weight[i]);
        const auto served = static_cast<std::size_t>(nearest_[i]);
        if (d < distance_[i]) {
          gain += w * static_cast<std::int64_t>(distance_[i] - d);
          kept[served] += w * static_cast<std::int64_t>(next_[i].distance - distance_[i]);
        } else {
          kept[served] += w * static_cast<std::int64_t>(next_[i].distance - d);
        }
      }
      for (std::size_t j = 0; j < centres_.Size(); ++j) {
        const std::int64_t change = removal[j] - kept[j] - gain;
        if (change < bestChange) {
          bestChange = change;
          bestPoint = y;
          bestCentre = static_cast<int>(j);
        }
      }
    }
    if (bestCentre == kNone) return false;
    Move(static_cast<std::size_t>(bestCentre), points_.colour[bestPoint]);
    AssignAfterMoves({bestCentre});
    return true;
  }

  // The next nearest chosen colour of every drawn colour.
  void FindNext() {
    next_.resize(points_.Size());
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      centres_.DistancesFrom(points_.rgb[i], scratch_);
      next_[i] = SmallestExcept(scratch_, nearest_[i]);
    }
  }

  // For each chosen colour, how much the error grows if its pixels go to their next nearest.
  std::vector<std::int64_t> RemovalLosses() const {
    std::vector<std::int64_t> loss(centres_.Size(), 0);
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      loss[static_cast<std::size_t>(nearest_[i])] +=
          static_cast<std::int64_t>(points_.weight[i]) *
          static_cast<std::int64_t>(next_[i].distance - distance_[i]);
    }
    return loss;
  }

  // The drawn colours with the largest errors (weight times squared distance), largest first.
  std::vector<std::size_t> SwapCandidates() const {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      if (distance_[i] != 0) order.push_back(i);
    }
    const auto larger = [this](std::size_t a, std::size_t b) {
      const std::uint64_t ea = points_.weight[a] * distance_[a];
      const std::uint64_t eb = points_.weight[b] * distance_[b];
      return ea != eb ? ea > eb : a < b;
    };
    const std::size_t count = std::min(order.size(), kSwapCandidates);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                      order.end(), larger);
    order.resize(count);
    return order;
  }

  struct Served {
    std::size_t point;
    int next;                    // the next nearest chosen colour
    std::uint32_t nextDistance;  // and its distance
  };

  const Points& points_;
  Centres centres_;
  std::vector<int> nearest_;
  std::vector<std::uint32_t> distance_;
  std::vector<std::uint32_t> reach_;  // StepReach(distance)
  std::vector<char> unsettled_;
  std::vector<Nearest> next_;             // Swap's
  std::vector<Served> served_;            // TryStep's
  std::vector<std::size_t> others_;       // TryStep's
  std::vector<std::uint32_t> scratch_;    // distances from one drawn colour
};

}  // namespace

GridChoice SearchOnGrid(const ColourHistogram& histogram, const std::vector<ColourMoments>& start) {
  const Points points(histogram);
  GridSearch search(points, start);
  search.Run();
  GridChoice out;
  for (std::size_t j = 0; j < search.Chosen().Size(); ++j) {
    out.chosen.push_back(search.Chosen().Colour(j));
  }
  out.drawn = points.colour;
  for (std::size_t i = 0; i < points.Size(); ++i) {
    out.servedBy.push_back(search.Chosen().Colour(static_cast<std::size_t>(search.NearestOf(i))));
    out.error.push_back(search.DistanceOf(i));
  }
  return out;
}

}  // namespace orvane
