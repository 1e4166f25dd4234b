// The search keeps, for every drawn colour, its nearest chosen colour and their squared
// distance, exact at every moment, and for every chosen colour the drawn colours it serves.
//
// A chosen colour is "unsettled" when it moved or the drawn colours it serves changed since its
// grid steps were last tried; steps are tried for unsettled ones until none is left, and for
// every chosen colour once more at the end, so the result is a local optimum for all three
// kinds of step.
//
// Most work looks only near the chosen colour concerned. Each chosen colour keeps a bound on
// the distance of the drawn colours it serves ("spread"); a drawn colour at distance d from
// its own chosen colour lies within sqrt(d) of it, so only groups whose chosen colour is near
// enough, by the triangle inequality, need to be looked at. A step's points all lie in the box
// of grid values next to the chosen colour's, so a drawn colour can come to one of them only if
// it is nearer to that box than to its own.

#include "conversion/colour_grid_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <utility>

#include "conversion/colour_grid.h"
#include "conversion/colour_grid_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace orvane {

namespace {

// Drawn colours with the largest errors tried as new places in one swap.
constexpr std::size_t kSwapCandidates = 16;

// The neighbours of a chosen colour put in order for the search of next nearest ones (almost
// always the search ends well within them).
constexpr std::size_t kSortedNeighbours = 24;

constexpr std::uint32_t kFar = std::numeric_limits<std::uint32_t>::max();

// Whether sqrt(a) >= sqrt(b) + sqrt(c), in whole numbers.
bool RootAtLeastSum(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::int64_t t = std::int64_t{a} - b - c;
  return t >= 0 && t * t >= 4 * std::int64_t{b} * c;
}

// Whether sqrt(a) > sqrt(b) + sqrt(c), in whole numbers.
bool RootAboveSum(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::int64_t t = std::int64_t{a} - b - c;
  return t > 0 && t * t > 4 * std::int64_t{b} * c;
}

// A chosen colour k at squared distance d from another as one number that orders by distance,
// then by k: d is below 2^18 and k below 2^8.
static_assert(kMaxDrawnColors <= 256);
constexpr std::uint32_t NeighbourKey(std::uint32_t d, std::size_t k) {
  return d << 8 | static_cast<std::uint32_t>(k);
}
constexpr std::uint32_t NeighbourDistance(std::uint32_t key) { return key >> 8; }
constexpr int NeighbourIndex(std::uint32_t key) { return static_cast<int>(key & 0xFF); }
// Keys in bands of 256 squared distances, each band's keys below the next band's.
constexpr std::size_t DistanceBand(std::uint32_t key) { return key >> 16; }
constexpr std::size_t kDistanceBands = DistanceBand(NeighbourKey(3 * 255 * 255, 255)) + 1;

// A place farther from every grid point than any grid point from another.
constexpr Rgb kFarAway = {4096, 4096, 4096};

// The first place of the least of `d`.
template <std::size_t N>
std::size_t FirstLeast(const std::array<float, N>& d) {
#if defined(__SSE2__)
  if constexpr (N % 4 == 0) {
    // The least of each lane, then of the lanes, then the first block and lane holding it.
    __m128 least = _mm_loadu_ps(&d[0]);
    for (std::size_t n = 4; n < N; n += 4) least = _mm_min_ps(least, _mm_loadu_ps(&d[n]));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    for (std::size_t n = 0;; n += 4) {
      const int equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(&d[n]), least));
      if (equal != 0)
        return n + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(equal)));
    }
  }
#endif
  float least = d[0];
  for (const float v : d) least = std::min(least, v);
  std::size_t n = 0;
  while (d[n] != least) ++n;
  return n;
}

// The drawn colours of the histogram, ascending.
struct Points {
  std::vector<Color555> color;
  std::vector<Rgb> rgb;
  std::vector<std::uint64_t> weight;

  explicit Points(const ColorHistogram& histogram) {
    for (int c = 0; c < kColor555Count; ++c) {
      if (histogram.count[c] == 0) continue;
      color.push_back(static_cast<Color555>(c));
      rgb.push_back(Widen(static_cast<Color555>(c)));
      weight.push_back(histogram.count[c]);
    }
  }
  std::size_t Size() const { return color.size(); }
};

using Nearest = ChosenColors::Nearest;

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

// Room for every step, rounded up to whole vector registers.
constexpr std::size_t kMaxSteps = 28;

// The largest squared distance between two grid points, plus one.
constexpr std::uint64_t kLargestDistance = 3 * 255 * 255 + 1;

// The grid points a step may move to, their channels laid out for ErrorChanges; unused
// places hold point 0, whose results are not read.
struct StepPoints {
  std::array<Color555, kMaxSteps> color{};
  alignas(16) std::array<float, kMaxSteps> r{};
  alignas(16) std::array<float, kMaxSteps> g{};
  alignas(16) std::array<float, kMaxSteps> b{};
  std::size_t count = 0;

  void Add(Color555 c) {
    const Rgb p = Widen(c);
    color[count] = c;
    r[count] = p.r;
    g[count] = p.g;
    b[count] = p.b;
    ++count;
  }
};

// A box of 8-bit colours, edges included.
struct Box {
  Rgb low, high;

  // The box around a chosen colour at c that holds every grid point a step may move it to.
  static Box OfSteps(Color555 c) {
    return {Widen(GridColor(std::max(RedOf(c) - 1, 0), std::max(GreenOf(c) - 1, 0),
                            std::max(BlueOf(c) - 1, 0))),
            Widen(GridColor(std::min(RedOf(c) + 1, 31), std::min(GreenOf(c) + 1, 31),
                            std::min(BlueOf(c) + 1, 31)))};
  }
  // The box of the one grid point c.
  static Box Of(Color555 c) { return {Widen(c), Widen(c)}; }

  // The squared distance of p from the box (0 within it).
  float DistanceFrom(const Rgb& p) const {
    const auto outside = [](float v, float lowest, float highest) {
      const float e = std::max({lowest - v, v - highest, 0.0f});
      return e * e;
    };
    return outside(p.r, low.r, high.r) + outside(p.g, low.g, high.g) + outside(p.b, low.b, high.b);
  }
};

#if defined(__SSE2__)
// Box::DistanceFrom for four colours at once, one register per channel.
class BoxDistances4 {
 public:
  explicit BoxDistances4(const Box& box)
      : lowR_(_mm_set1_ps(box.low.r)),
        highR_(_mm_set1_ps(box.high.r)),
        lowG_(_mm_set1_ps(box.low.g)),
        highG_(_mm_set1_ps(box.high.g)),
        lowB_(_mm_set1_ps(box.low.b)),
        highB_(_mm_set1_ps(box.high.b)) {}

  __m128 operator()(__m128 r, __m128 g, __m128 b) const {
    return _mm_add_ps(_mm_add_ps(Outside(r, lowR_, highR_), Outside(g, lowG_, highG_)),
                      Outside(b, lowB_, highB_));
  }

 private:
  static __m128 Outside(__m128 v, __m128 low, __m128 high) {
    const __m128 e =
        _mm_max_ps(_mm_max_ps(_mm_sub_ps(low, v), _mm_sub_ps(v, high)), _mm_setzero_ps());
    return _mm_mul_ps(e, e);
  }

  __m128 lowR_, highR_, lowG_, highG_, lowB_, highB_;
};
#endif

// The drawn colours a step may affect, one array per field: channels, weight, the distance
// each would at most end at (its next nearest for the served ones, its own for the others)
// and its distance now. Squared distances are whole numbers below 2^24, exact as floats.
struct Affected {
  std::vector<float> r, g, b, cap, current;
  std::vector<double> weight;  // whole numbers below 2^40, exact
  std::size_t count = 0;
  std::uint64_t weightSum = 0;

  // Room for `capacity` drawn colours, reserved once (a step gathers each at most once), and
  // for padding them to a whole number of blocks.
  explicit Affected(std::size_t capacity)
      : r(capacity + kBlock),
        g(capacity + kBlock),
        b(capacity + kBlock),
        cap(capacity + kBlock),
        current(capacity + kBlock),
        weight(capacity + kBlock) {}

  void Clear() {
    count = 0;
    weightSum = 0;
  }
  // REQUIRES: fewer than `capacity` added since Clear.
  void Add(const Rgb& p, std::uint64_t w, std::uint32_t capDistance, std::uint32_t now) {
    r[count] = p.r;
    g[count] = p.g;
    b[count] = p.b;
    cap[count] = static_cast<float>(capDistance);
    current[count] = static_cast<float>(now);
    weight[count] = static_cast<double>(w);
    weightSum += w;
    ++count;
  }
  // The number of places up to the next whole block, those past `count` made to weigh nothing.
  std::size_t Padded() {
    const std::size_t padded = (count + kBlock - 1) / kBlock * kBlock;
    for (std::size_t e = count; e < padded; ++e) {
      r[e] = g[e] = b[e] = cap[e] = current[e] = 0;
      weight[e] = 0;
    }
    return padded;
  }

  static constexpr std::size_t kBlock = 4;
};

class GridSearch {
 public:
  GridSearch(const Points& points, const std::vector<ColorMoments>& start)
      : points_(points),
        chosen_(start.size()),
        nearest_(points.Size(), 0),
        distance_(points.Size(), 0),
        members_(start.size()),
        slot_(points.Size()),
        spread_(start.size(), 0),
        unsettled_(start.size(), 1),
        marked_(points.Size(), 0),
        movedSinceNext_(start.size(), 0),
        servedChangedSinceNext_(points.Size(), 0),
        affected_(points.Size()) {
    served_.reserve(points.Size());
    others_.reserve(points.Size());
    for (std::size_t j = 0; j < start.size(); ++j) {
      chosen_.Place(j, chosen_.BestPointFor(j, start[j]));
    }
    for (std::size_t i = 0; i < points.Size(); ++i) {
      const Rgb& p = points.rgb[i];
      members_[0].push_back({p.r, p.g, p.b, 0, static_cast<std::uint32_t>(i)});
      slot_[i] = static_cast<std::uint32_t>(i);
    }
    AssignAllNearest();
  }

  void Run() {
    do {
      Settle();
      while (Swap()) Settle();
    } while (StepEvery());
  }

  const ChosenColors& Chosen() const { return chosen_; }
  int NearestOf(std::size_t i) const { return nearest_[i]; }
  std::uint32_t DistanceOf(std::size_t i) const { return distance_[i]; }

 private:
  // ---- Assignment ----

  // Drawn colour i is served by j at distance d.
  void Serve(std::size_t i, int j, std::uint32_t d) {
    const auto to = static_cast<std::size_t>(j);
    if (nearest_[i] != j) {
      const auto from = static_cast<std::size_t>(nearest_[i]);
      const Member moving = members_[from][slot_[i]];
      const Member last = members_[from].back();
      members_[from][slot_[i]] = last;
      slot_[last.point] = slot_[i];
      members_[from].pop_back();
      slot_[i] = static_cast<std::uint32_t>(members_[to].size());
      members_[to].push_back(moving);
      unsettled_[from] = 1;
      unsettled_[to] = 1;
      servedChangedSinceNext_[i] = 1;
      nearest_[i] = j;
    }
    distance_[i] = d;
    members_[to][slot_[i]].distance = static_cast<float>(d);
    spread_[to] = std::max(spread_[to], d);
  }

  // Drawn colours `which` to their nearest chosen colours; the one serving each stays among
  // equals.
  void AssignNearest(const std::vector<std::uint32_t>& which) {
    NearestChosenIndex index(chosen_);
    for (const std::size_t i : which) AssignNearest(i, index.NearestTo(points_.color[i]));
  }

  // Every drawn colour to its nearest chosen colour, as AssignNearest does.
  void AssignAllNearest() {
    NearestChosenIndex index(chosen_);
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      AssignNearest(i, index.NearestTo(points_.color[i]));
    }
  }

  // Drawn colour i to `best`, the nearest chosen colour; the one serving it stays among equals.
  void AssignNearest(std::size_t i, const Nearest& best) {
    const int current = nearest_[i];
    const std::uint32_t here =
        Distance(points_.rgb[i], chosen_.At(static_cast<std::size_t>(current)));
    Serve(i, here == best.distance ? current : best.index, best.distance);
  }

  // Reassigns after the chosen colours `moved` (ascending) moved: the drawn colours they served
  // look among all again, the others only at the moved ones, and only those nearer to one of
  // them than to their own can change.
  void AssignAfterMoves(const std::vector<int>& moved) {
    std::vector<char> isMoved(chosen_.Size(), 0);
    std::vector<std::uint32_t> again;
    for (const int j : moved) {
      isMoved[static_cast<std::size_t>(j)] = 1;
      for (const Member& m : members_[static_cast<std::size_t>(j)]) again.push_back(m.point);
    }
    for (const std::uint32_t i : NearerToOneOf(moved, isMoved)) {
      int best = nearest_[i];
      std::uint32_t bestDistance = distance_[i];
      for (const int j : moved) {
        const std::uint32_t d = Distance(points_.rgb[i], chosen_.At(static_cast<std::size_t>(j)));
        if (d < bestDistance) {
          best = j;
          bestDistance = d;
        }
      }
      if (best != nearest_[i]) Serve(i, best, bestDistance);
    }
    AssignNearest(again);
  }

  // The drawn colours served by chosen colours not `moved` that are nearer to one of the moved
  // ones than to their own, each once. A group's drawn colours lie within sqrt(spread) of its
  // chosen colour k, so only groups with k within 2 sqrt(spread) of a moved one are looked at.
  std::vector<std::uint32_t> NearerToOneOf(const std::vector<int>& moved,
                                           const std::vector<char>& isMoved) {
    std::vector<std::uint32_t> found;
    for (const int j : moved) {
      const Box place = Box::Of(chosen_.Color(static_cast<std::size_t>(j)));
      for (const std::uint8_t k : GroupsNear(place)) {
        if (isMoved[k]) continue;
        ForEachNearerTo(place, k, [&](std::uint32_t i) {
          if (marked_[i]) return;
          marked_[i] = 1;
          found.push_back(i);
        });
      }
    }
    for (const std::uint32_t i : found) marked_[i] = 0;
    return found;
  }

  void Move(std::size_t j, Color555 c) {
    chosen_.Place(j, c);
    unsettled_[j] = 1;
    if (!movedSinceNext_[j]) {
      movedSinceNext_[j] = 1;
      movedList_.push_back(static_cast<int>(j));
    }
  }

  // Every spread bound made exact again.
  void MeasureSpreads() {
    std::fill(spread_.begin(), spread_.end(), 0);
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      auto& s = spread_[static_cast<std::size_t>(nearest_[i])];
      s = std::max(s, distance_[i]);
    }
  }

  // ---- k-means on the grid ----

  std::vector<ColorMoments> ServedMoments() const {
    std::vector<ColorMoments> moments(chosen_.Size());
    for (std::size_t i = 0; i < points_.Size(); ++i) {
      ColorMoments& m = moments[static_cast<std::size_t>(nearest_[i])];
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
    const std::vector<ColorMoments> moments = ServedMoments();
    std::vector<int> moved;
    for (std::size_t j = 0; j < chosen_.Size(); ++j) {
      if (moments[j].weight == 0) continue;
      const Color555 target = chosen_.BestPointFor(j, moments[j]);
      if (ServingCost(moments[j], target) < ServingCost(moments[j], chosen_.Color(j))) {
        Move(j, target);
        moved.push_back(static_cast<int>(j));
      }
    }
    for (std::size_t j = 0; j < chosen_.Size(); ++j) {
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
    Move(j, points_.color[worst]);
    Serve(worst, static_cast<int>(j), 0);
  }

  // ---- Grid steps ----

  // k-means and grid steps of the unsettled chosen colours until all are settled.
  void Settle() {
    MeasureSpreads();
    while (true) {
      if (MoveToMeans()) continue;
      bool any = false;
      for (std::size_t j = 0; j < chosen_.Size(); ++j) {
        if (!unsettled_[j]) continue;
        any = true;
        TryStep(j);
      }
      if (!any) return;
    }
  }

  // A grid step tried for every chosen colour. Returns whether any was taken.
  bool StepEvery() {
    MeasureSpreads();
    bool moved = false;
    for (std::size_t j = 0; j < chosen_.Size(); ++j) moved |= TryStep(j);
    return moved;
  }

  bool TryStep(std::size_t j) {
    unsettled_[j] = 0;
    Gather(j);
    const Color555 here = chosen_.Color(j);
    StepPoints steps;
    for (const Step& s : kSteps) {
      const int r = RedOf(here) + s.dr, g = GreenOf(here) + s.dg, b = BlueOf(here) + s.db;
      if (!OnGrid(r, g, b)) continue;
      const Color555 point = GridColor(r, g, b);
      if (chosen_.Free(point)) steps.Add(point);
    }
    if (steps.count == 0) return false;
    // Every partial sum is a whole number of magnitude at most the gathered weight times the
    // largest squared distance: below 2^53, doubles hold them exactly in any order.
    const bool doublesExact = affected_.weightSum < (std::uint64_t{1} << 53) / kLargestDistance;
    const std::array<std::int64_t, kMaxSteps> change =
        doublesExact ? ErrorChangesInDoubles(steps) : ErrorChanges<std::int64_t>(steps);
    std::size_t best = kMaxSteps;
    std::int64_t bestChange = 0;
    for (std::size_t s = 0; s < steps.count; ++s) {
      if (change[s] < bestChange) {
        best = s;
        bestChange = change[s];
      }
    }
    if (best == kMaxSteps) return false;
    Apply(j, steps.color[best]);
    return true;
  }

  // The drawn colours a grid step of chosen colour j can affect: those it serves, with their
  // next nearest chosen colour, and those near enough to come to it.
  void Gather(std::size_t j) {
    served_.clear();
    others_.clear();
    affected_.Clear();
    SortNeighbours(j);
    std::uint32_t spread = 0;
    for (const Member& m : members_[j]) {
      const std::uint32_t i = m.point;
      const Nearest next = NextNearest(i);
      served_.push_back({i, next.index, next.distance});
      affected_.Add(points_.rgb[i], points_.weight[i], next.distance, distance_[i]);
      spread = std::max(spread, distance_[i]);
    }
    // j's bound made exact while its drawn colours are at hand, for the steps of the others.
    spread_[j] = spread;
    // Only the drawn colours nearer to the box than to their own can come to a point a step
    // reaches.
    const Box box = Box::OfSteps(chosen_.Color(j));
    for (const std::uint8_t k : GroupsNear(box)) {
      if (k != j) ForEachNearerTo(box, k, [this](std::uint32_t i) { AddOther(i); });
    }
  }

  // The chosen colours, ascending, whose groups may hold a drawn colour nearer to `box` than to
  // them: a drawn colour served by k, within sqrt(spread k) of k, is nearer to the box only if
  // k is within 2 sqrt(spread k) of the box.
  const std::vector<std::uint8_t>& GroupsNear(const Box& box) {
    const std::size_t count = chosen_.Size();
    const float* r = chosen_.Reds();
    const float* g = chosen_.Greens();
    const float* b = chosen_.Blues();
    groupsNear_.clear();
    std::size_t k = 0;
#if defined(__SSE2__)
    const BoxDistances4 distanceFrom(box);
    for (; k + 4 <= count; k += 4) {
      const __m128 d = distanceFrom(_mm_loadu_ps(r + k), _mm_loadu_ps(g + k), _mm_loadu_ps(b + k));
      // Spreads are below 2^18: exact as 32-bit whole numbers and, times 4, as floats.
      const __m128 reach = _mm_mul_ps(
          _mm_set1_ps(4.0f),
          _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&spread_[k]))));
      for (int near = _mm_movemask_ps(_mm_cmplt_ps(d, reach)); near != 0; near &= near - 1) {
        groupsNear_.push_back(static_cast<std::uint8_t>(
            k + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(near)))));
      }
    }
#endif
    for (; k < count; ++k) {
      if (box.DistanceFrom({r[k], g[k], b[k]}) < 4.0f * static_cast<float>(spread_[k])) {
        groupsNear_.push_back(static_cast<std::uint8_t>(k));
      }
    }
    return groupsNear_;
  }

  // Calls found(i) for each drawn colour i that chosen colour k serves and that is nearer to
  // some point of `box` than to k, in order.
  template <typename Found>
  void ForEachNearerTo(const Box& box, std::size_t k, Found found) const {
    const auto& group = members_[k];
    std::size_t at = 0;
#if defined(__SSE2__)
    // Four members at a time: their leading r, g, b and distance as the rows of a 4 x 4 block,
    // turned into one register per field.
    const BoxDistances4 distanceFrom(box);
    for (; at + 4 <= group.size(); at += 4) {
      __m128 r = _mm_loadu_ps(&group[at].r);
      __m128 g = _mm_loadu_ps(&group[at + 1].r);
      __m128 b = _mm_loadu_ps(&group[at + 2].r);
      __m128 distance = _mm_loadu_ps(&group[at + 3].r);
      _MM_TRANSPOSE4_PS(r, g, b, distance);
      const __m128 d = distanceFrom(r, g, b);
      for (int within = _mm_movemask_ps(_mm_cmplt_ps(d, distance)); within != 0;
           within &= within - 1) {
        found(group[at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(within)))]
                  .point);
      }
    }
#endif
    for (; at < group.size(); ++at) {
      const Member& m = group[at];
      if (box.DistanceFrom({m.r, m.g, m.b}) < m.distance) found(m.point);
    }
  }

  void AddOther(std::uint32_t i) {
    others_.push_back(i);
    affected_.Add(points_.rgb[i], points_.weight[i], distance_[i], distance_[i]);
  }

  // The other chosen colours with their distance from j, the nearest kSortedNeighbours of
  // them first and in order, those also laid out for NextNearest.
  void SortNeighbours(std::size_t j) {
    const Rgb c = chosen_.At(j);
    const std::size_t count = chosen_.Size();
    neighbours_.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      neighbours_[k] = NeighbourKey(Distance(c, chosen_.At(k)), k);
    }
    neighbours_.erase(neighbours_.begin() + static_cast<std::ptrdiff_t>(j));
    sorted_ = std::min(neighbours_.size(), kSortedNeighbours);
    // The keys are distinct (one per chosen colour), so the first ones are the same whichever
    // way they are found.
    if (sorted_ < neighbours_.size()) SelectNearest();
    std::sort(neighbours_.begin(), neighbours_.begin() + static_cast<std::ptrdiff_t>(sorted_));
    for (std::size_t n = 0; n < kSortedNeighbours; ++n) {
      const Rgb p = n < sorted_ ? chosen_.At(NeighbourIndex(neighbours_[n])) : kFarAway;
      nearR_[n] = p.r;
      nearG_[n] = p.g;
      nearB_[n] = p.b;
    }
  }

  // Moves the sorted_ least keys of neighbours_ to its front, in any order: the keys are
  // counted by their distance in bands, the band holding the last of them is found, and only the
  // keys up to that band are put in order far enough to part them.
  void SelectNearest() {
    std::array<std::uint8_t, kDistanceBands> count{};
    for (const std::uint32_t key : neighbours_) ++count[DistanceBand(key)];
    std::size_t band = 0;
    for (std::size_t below = 0; below + count[band] < sorted_; ++band) below += count[band];
    // The keys up to that band first (a partition without branches, through a second buffer).
    parted_.resize(neighbours_.size());
    std::size_t front = 0;
    std::size_t back = neighbours_.size();
    for (const std::uint32_t key : neighbours_) {
      const bool near = DistanceBand(key) <= band;
      back -= near ? 0 : 1;
      parted_[near ? front : back] = key;
      front += near ? 1 : 0;
    }
    neighbours_.swap(parted_);
    const auto begin = neighbours_.begin();
    std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(sorted_),
                     begin + static_cast<std::ptrdiff_t>(front));
  }

  // The nearest chosen colour to drawn colour i other than its own (j, whose neighbours are
  // sorted), the first of equals in the neighbours' order, as if searching outwards: one at
  // distance D from j is at least sqrt(D) - sqrt(distance) from i, so the search ends at the
  // first one for which sqrt(D) >= sqrt(distance) + sqrt(best so far). Past the sorted ones,
  // every other one is looked at, the lowest-numbered of equals taken.
  Nearest NextNearest(std::size_t i) const {
    if (sorted_ == 0) return {};
    const std::array<float, kSortedNeighbours> d = SortedDistances(points_.rgb[i]);
    const std::size_t first = FirstLeast(d);
    const auto least = static_cast<std::uint32_t>(d[first]);
    if (sorted_ == neighbours_.size()) return {NeighbourIndex(neighbours_[first]), least};
    // Every one not sorted is at least as far from j as the last sorted one, so strictly
    // farther from i than the best when this holds; the search could not change the result.
    if (RootAboveSum(NeighbourDistance(neighbours_[sorted_ - 1]), distance_[i], least)) {
      return {NeighbourIndex(neighbours_[first]), least};
    }
    return NextNearestStepByStep(i, d);
  }

  // NextNearest one neighbour at a time, with the sorted ones' distances `d` from drawn colour i.
  Nearest NextNearestStepByStep(std::size_t i,
                                const std::array<float, kSortedNeighbours>& d) const {
    Nearest best;
    std::size_t n = 0;
    for (; n < sorted_; ++n) {
      if (best.distance != kFar &&
          RootAtLeastSum(NeighbourDistance(neighbours_[n]), distance_[i], best.distance)) {
        return best;
      }
      const auto dn = static_cast<std::uint32_t>(d[n]);
      if (dn < best.distance) best = {NeighbourIndex(neighbours_[n]), dn};
    }
    for (; n < neighbours_.size(); ++n) {
      const int k = NeighbourIndex(neighbours_[n]);
      const std::uint32_t dk = Distance(points_.rgb[i], chosen_.At(static_cast<std::size_t>(k)));
      if (dk < best.distance || (dk == best.distance && k < best.index)) best = {k, dk};
    }
    return best;
  }

  // The squared distances of `p` from the sorted neighbours (the places past them far away).
  std::array<float, kSortedNeighbours> SortedDistances(const Rgb& p) const {
    std::array<float, kSortedNeighbours> d;
    for (std::size_t n = 0; n < kSortedNeighbours; ++n) {
      const float dr = nearR_[n] - p.r;
      const float dg = nearG_[n] - p.g;
      const float db = nearB_[n] - p.b;
      d[n] = dr * dr + dg * dg + db * db;
    }
    return d;
  }

  // The change of the total error if the chosen colour gathered for moved to each of `steps`:
  // every affected drawn colour ends at the nearer of the new point and its cap.
  template <typename Sum>
  std::array<std::int64_t, kMaxSteps> ErrorChanges(const StepPoints& steps) const {
    std::array<Sum, kMaxSteps> sum{};
    const Affected& a = affected_;
    for (std::size_t e = 0; e < a.count; ++e) {
      const Sum w = static_cast<Sum>(a.weight[e]);
      for (std::size_t s = 0; s < steps.count; ++s) {
        const float dr = steps.r[s] - a.r[e];
        const float dg = steps.g[s] - a.g[e];
        const float db = steps.b[s] - a.b[e];
        const float d = dr * dr + dg * dg + db * db;
        sum[s] += w * static_cast<Sum>((d < a.cap[e] ? d : a.cap[e]) - a.current[e]);
      }
    }
    std::array<std::int64_t, kMaxSteps> out{};
    for (std::size_t s = 0; s < kMaxSteps; ++s) out[s] = static_cast<std::int64_t>(sum[s]);
    return out;
  }

#if defined(__SSE2__)
  // The same in doubles: for each step, four drawn colours at a time (two sums per register),
  // two steps at once; the sum of the weighted distances now taken off at the end.
  // REQUIRES: every partial sum is exact in a double.
  std::array<std::int64_t, kMaxSteps> ErrorChangesInDoubles(const StepPoints& steps) {
    Affected& a = affected_;
    const std::size_t padded = a.Padded();
    double now = 0;
    for (std::size_t e = 0; e < a.count; ++e) now += a.weight[e] * a.current[e];
    std::array<std::int64_t, kMaxSteps> out{};
    for (std::size_t s = 0; s < steps.count; s += 2) {
      const std::size_t t = std::min(s + 1, steps.count - 1);  // the same step twice at the end
      const __m128 sr = _mm_set1_ps(steps.r[s]), sg = _mm_set1_ps(steps.g[s]);
      const __m128 sb = _mm_set1_ps(steps.b[s]);
      const __m128 tr = _mm_set1_ps(steps.r[t]), tg = _mm_set1_ps(steps.g[t]);
      const __m128 tb = _mm_set1_ps(steps.b[t]);
      __m128d sumS[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
      __m128d sumT[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
      for (std::size_t e = 0; e < padded; e += Affected::kBlock) {
        const __m128 r = _mm_loadu_ps(&a.r[e]), g = _mm_loadu_ps(&a.g[e]);
        const __m128 b = _mm_loadu_ps(&a.b[e]), cap = _mm_loadu_ps(&a.cap[e]);
        const __m128d wLow = _mm_loadu_pd(&a.weight[e]), wHigh = _mm_loadu_pd(&a.weight[e + 2]);
        const auto add = [&](__m128 pr, __m128 pg, __m128 pb, __m128d* sum) {
          const __m128 dr = _mm_sub_ps(pr, r), dg = _mm_sub_ps(pg, g), db = _mm_sub_ps(pb, b);
          const __m128 d = _mm_min_ps(
              _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db)),
              cap);
          sum[0] = _mm_add_pd(sum[0], _mm_mul_pd(wLow, _mm_cvtps_pd(d)));
          sum[1] = _mm_add_pd(sum[1], _mm_mul_pd(wHigh, _mm_cvtps_pd(_mm_movehl_ps(d, d))));
        };
        add(sr, sg, sb, sumS);
        add(tr, tg, tb, sumT);
      }
      out[s] = static_cast<std::int64_t>(HorizontalSum(_mm_add_pd(sumS[0], sumS[1])) - now);
      out[t] = static_cast<std::int64_t>(HorizontalSum(_mm_add_pd(sumT[0], sumT[1])) - now);
    }
    return out;
  }

  static double HorizontalSum(__m128d v) {
    return _mm_cvtsd_f64(_mm_add_sd(v, _mm_unpackhi_pd(v, v)));
  }
#else
  std::array<std::int64_t, kMaxSteps> ErrorChangesInDoubles(const StepPoints& steps) {
    return ErrorChanges<double>(steps);
  }
#endif

  void Apply(std::size_t j, Color555 point) {
    Move(j, point);
    const Rgb p = chosen_.At(j);
    for (const Served& s : served_) {
      const std::uint32_t d = Distance(points_.rgb[s.point], p);
      if (d <= s.nextDistance) {
        Serve(s.point, static_cast<int>(j), d);
      } else {
        Serve(s.point, s.next, s.nextDistance);
      }
    }
    for (const std::uint32_t i : others_) {
      const std::uint32_t d = Distance(points_.rgb[i], p);
      if (d < distance_[i]) Serve(i, static_cast<int>(j), d);
    }
  }

  // ---- Swaps ----

  // Takes the best swap of one chosen colour to one of the drawn colours with the largest
  // errors, when it lowers the total. Returns whether it did.
  bool Swap() {
    if (chosen_.Size() < 2) return false;
    UpdateNext();
    const std::vector<std::int64_t> removal = RemovalLosses();
    std::int64_t bestChange = 0;
    std::size_t bestPoint = 0;
    int bestCenter = kNoColor;
    std::vector<std::int64_t> kept(chosen_.Size());
    for (const std::size_t y : SwapCandidates()) {
      const Rgb place = points_.rgb[y];
      std::int64_t gain = 0;
      std::fill(kept.begin(), kept.end(), 0);
      // With a chosen colour at y, drawn colours nearer to it than to their own come to it;
      // of those nearer to it than to their next nearest, the removal of their own costs less.
      for (std::size_t i = 0; i < points_.Size(); ++i) {
        const std::uint32_t d = Distance(points_.rgb[i], place);
        if (d >= next_[i].distance) continue;
        const auto w = static_cast<std::int64_t>(points_.weight[i]);
        const auto own = static_cast<std::size_t>(nearest_[i]);
        if (d < distance_[i]) {
          gain += w * static_cast<std::int64_t>(distance_[i] - d);
          kept[own] += w * static_cast<std::int64_t>(next_[i].distance - distance_[i]);
        } else {
          kept[own] += w * static_cast<std::int64_t>(next_[i].distance - d);
        }
      }
      for (std::size_t j = 0; j < chosen_.Size(); ++j) {
        const std::int64_t change = removal[j] - kept[j] - gain;
        if (change < bestChange) {
          bestChange = change;
          bestPoint = y;
          bestCenter = static_cast<int>(j);
        }
      }
    }
    if (bestCenter == kNoColor) return false;
    Move(static_cast<std::size_t>(bestCenter), points_.color[bestPoint]);
    AssignAfterMoves({bestCenter});
    return true;
  }

  // The next nearest chosen colour of every drawn colour: looked for outwards from its own
  // (NextNearest) where the drawn colour changed its chosen colour or its next nearest moved
  // since the last time, otherwise only among the chosen colours that moved. Only the distances
  // are used; among equally near ones either may be kept, as either gives the same distance
  // until one of them moves.
  void UpdateNext() {
    const bool all = next_.empty();
    next_.resize(points_.Size());
    for (std::size_t j = 0; j < chosen_.Size(); ++j) {
      bool sorted = false;
      for (const Member& m : members_[j]) {
        const std::uint32_t i = m.point;
        Nearest& next = next_[i];
        if (all || servedChangedSinceNext_[i] ||
            movedSinceNext_[static_cast<std::size_t>(next.index)]) {
          if (!sorted) SortNeighbours(j);
          sorted = true;
          next = NextNearest(i);
          continue;
        }
        for (const int k : movedList_) {
          if (k == static_cast<int>(j)) continue;
          const std::uint32_t d = Distance(points_.rgb[i], chosen_.At(static_cast<std::size_t>(k)));
          if (d < next.distance) next = {k, d};
        }
      }
    }
    std::fill(servedChangedSinceNext_.begin(), servedChangedSinceNext_.end(), 0);
    for (const int k : movedList_) movedSinceNext_[static_cast<std::size_t>(k)] = 0;
    movedList_.clear();
  }

  // For each chosen colour, how much the error grows if its pixels go to their next nearest.
  std::vector<std::int64_t> RemovalLosses() const {
    std::vector<std::int64_t> loss(chosen_.Size(), 0);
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
    std::uint32_t point;
    int next;                    // the next nearest chosen colour
    std::uint32_t nextDistance;  // and its distance
  };

  const Points& points_;
  ChosenColors chosen_;
  std::vector<int> nearest_;
  std::vector<std::uint32_t> distance_;
  // The drawn colours each chosen colour serves, with what Gather looks at, in one place.
  struct Member {
    float r, g, b;
    float distance;  // from the chosen colour serving it
    std::uint32_t point;
  };
  std::vector<std::vector<Member>> members_;
  std::vector<std::uint32_t> slot_;    // each drawn colour's place in members_
  std::vector<std::uint32_t> spread_;  // at least the largest distance in each group
  std::vector<char> unsettled_;
  std::vector<std::uint8_t> groupsNear_;  // GroupsNear's
  std::vector<char> marked_;  // NearerToOneOf's, per drawn colour, cleared after each use
  // Swap's next nearest chosen colours, and what changed since they were found.
  std::vector<Nearest> next_;
  std::vector<char> movedSinceNext_;
  std::vector<int> movedList_;
  std::vector<char> servedChangedSinceNext_;
  // TryStep's
  std::vector<std::uint32_t> neighbours_;  // NeighbourKey of each other chosen colour
  std::vector<std::uint32_t> parted_;      // SelectNearest's
  std::size_t sorted_ = 0;                 // neighbours_ in order
  alignas(16) std::array<float, kSortedNeighbours> nearR_{}, nearG_{}, nearB_{};  // theirs
  std::vector<Served> served_;
  std::vector<std::uint32_t> others_;
  Affected affected_;  // served_ and others_ for ErrorChanges
};

}  // namespace

GridChoice SearchOnGrid(const ColorHistogram& histogram, const std::vector<ColorMoments>& start) {
  const Points points(histogram);
  GridSearch search(points, start);
  search.Run();
  GridChoice out;
  for (std::size_t j = 0; j < search.Chosen().Size(); ++j) {
    out.chosen.push_back(search.Chosen().Color(j));
  }
  out.drawn = points.color;
  for (std::size_t i = 0; i < points.Size(); ++i) {
    out.servedBy.push_back(search.Chosen().Color(static_cast<std::size_t>(search.NearestOf(i))));
    out.error.push_back(search.DistanceOf(i));
  }
  return out;
}

}  // namespace orvane
