#pragma once
// The benchmark animation's frames: a drawn figure (head, body, swinging arms and legs) on a
// white background, coloured with about 200 colours per action. Everything is a pure function
// of (action, frame, size), so every run of the generator writes the same bytes.

#include <array>
#include <cstdint>
#include <vector>

#include "image/bitmap.h"

namespace orvane::bench {

inline constexpr int kFigureColors = 200;  // drawn colours per action
inline constexpr std::uint32_t kWhite = 0x00FFFFFF;

// A frame as palette indices: index 0 is the white background, 1..kFigureColours the figure.
struct IndexedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices;  // row-major, top row first
};

// The 256 colours (0x00BBGGRR) of `action`: entry 0 white, entries 1..kFigureColours the
// figure's colours (distinct after the reduction to 15 bits, none of them background), the
// rest black.
std::array<std::uint32_t, 256> ActionColors(int action);

// Frame `frame` of `action`, `size` x `size` pixels. REQUIRES: size >= 16.
IndexedFrame DrawFigure(int action, int frame, std::uint32_t size);

// The frame with every index replaced by its colour.
Bitmap ToBitmap(const IndexedFrame& frame, const std::array<std::uint32_t, 256>& colors);

}  // namespace orvane::bench
