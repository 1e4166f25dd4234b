#pragma once
// Pixels a conversion leaves out although they were drawn: every colour that reduces to black
// or white (0x0000 or 0x7FFF) is background, so a frame's near-black shading on a black
// background, its near-white highlights on a white one, or its black outlines on a white one
// disappear. A frame's own background is taken to be the one exact colour, among those that
// reduce to background, that most of its pixels have; every other pixel that reduces to
// background is counted as drawn and lost.

#include <cstdint>

#include "image/bitmap.h"

namespace orvane {

struct VanishingPixels {
  std::uint64_t count = 0;       // pixels that reduce to background but are not the background
  std::uint32_t background = 0;  // the frame's background colour (0x00BBGGRR)
  std::uint32_t firstColor = 0;  // the colour of the first such pixel, row by row
  std::uint32_t firstX = 0;
  std::uint32_t firstY = 0;
};

VanishingPixels FindVanishingPixels(const Bitmap& bitmap);

}  // namespace orvane
