#pragma once
// The viewer's onion skin: which neighbouring frames of an action are drawn faintly under the
// frame shown, in which order, how faintly, and in which tint (the past red, the future blue, as
// sprite editors show them). No pixels here: the viewer model paints the ghosts this plans.

#include <cstddef>
#include <vector>

namespace orvane::viewer {

// Frames shown before and after the frame shown.
inline constexpr int kMinOnionFrames = 1;
inline constexpr int kMaxOnionFrames = 3;
inline constexpr int kDefaultOnionFrames = 1;
// The nearest ghosts' opacity, in percent. The default is the 80 of 255 (31 %) the one-frame
// onion skin has always been drawn with.
inline constexpr int kMinOnionOpacity = 10;
inline constexpr int kMaxOnionOpacity = 100;
inline constexpr int kDefaultOnionOpacity = 31;

// One frame drawn as a ghost.
struct OnionGhost {
  std::size_t frame = 0;  // index in the action
  bool past = false;      // before the frame shown (tinted red), else after it (blue)
  int alpha = 0;          // of 255
};

// The ghosts around frame `shown` of an action of `frameCount` frames, `count` frames before and
// after it at `opacityPercent`, in the order they are painted: farthest first, so that nearer
// ghosts lie over farther ones, and at each distance the past before the future.
//
// The action loops, as it plays: the frames before the first are the last ones and the frames
// after the last the first ones. An action with fewer frames than the ghosts would need shows
// each other frame once, where it is nearest (the past first), and never the frame shown itself;
// so an action of two frames shows its other frame as the one before.
//
// A ghost `d` frames away (1 = next to the frame shown) is drawn at
//   alpha(d) = opacity × 255 × (count + 1 − d) / count,   rounded to the nearest whole number,
// so the nearest frames have the opacity set and each farther one a `count`-th less of it
// (with 3 frames: 100 %, 67 % and 33 % of the opacity set).
// REQUIRES: `shown` < `frameCount`; `count` and `opacityPercent` within their ranges above.
std::vector<OnionGhost> OnionGhosts(std::size_t shown, std::size_t frameCount, int count,
                                    int opacityPercent);

}  // namespace orvane::viewer
