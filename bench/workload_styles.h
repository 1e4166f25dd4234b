#pragma once
// Two more kinds of benchmark frame, standing for work users bring besides the drawn figure:
//   - pixel art: small sprites (about 60 x 100) shaded by ordered dithering, so the colour
//     changes every pixel or few along a row;
//   - noise: a disc of the action's 200 colours in random order, pixel by pixel, on white;
//   - many colours: the same disc in random 15-bit colours (about 32,000 per action of 12
//     frames of 160 x 160), for the colour reduction.
// Both are pure functions of their arguments: every run writes the same bytes.

#include <cstdint>

#include "bench/workload_figure.h"

namespace orvane::bench {

// The size of every frame of `action` in the pixel-art workload (it varies between actions).
struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
};
FrameSize PixelArtSize(int action);

// Frame `frame` of `action` as a pixel-art sprite, in ActionColours(action)'s indices.
IndexedFrame DrawPixelArt(int action, int frame);

// Frame `frame` of `action`, `size` x `size` pixels of noise in a disc. REQUIRES: size >= 16.
IndexedFrame DrawNoise(int action, int frame, std::uint32_t size);

// Frame `frame` of `action`, `size` x `size` pixels (0x00BBGGRR) of random 15-bit colours, each
// widened to 8 bits, in a disc on white. REQUIRES: size >= 16.
Bitmap DrawManyColors(int action, int frame, std::uint32_t size);

}  // namespace orvane::bench
