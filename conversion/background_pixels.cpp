/*
 * Finds a frame's background and the drawn pixels lost with it, in two passes over the bitmap. The
 * first pass counts the exact colours that reduce to background and picks the commonest; the
 * second needs that answer to tell background from loss. A bitmap without pixels gives background
 * 0 and count 0.
 */
#include "conversion/background_pixels.h"

#include <unordered_map>

#include "conversion/palette.h"

namespace orvane {

namespace {

bool BecomesBackground(std::uint32_t pixel) { return IsBackground(ToColor555(pixel)); }

// The exact colour most pixels that reduce to background have (ties: the lower value). Black
// and white are counted on their own; other colours (rare) in a map.
std::uint32_t MostUsedBackground(const Bitmap& bitmap) {
  std::uint64_t black = 0;
  std::uint64_t white = 0;
  std::unordered_map<std::uint32_t, std::uint64_t> others;
  for (const std::uint32_t pixel : bitmap.pixels) {
    // The top byte is dropped, so pixels that differ only there count as one colour.
    const std::uint32_t color = pixel & 0xFFFFFFu;
    if (color == 0) {
      ++black;
    } else if (color == 0xFFFFFFu) {
      ++white;
    } else if (BecomesBackground(color)) {
      ++others[color];
    }
  }
  std::uint32_t best = 0;
  std::uint64_t bestCount = black;
  const auto consider = [&](std::uint32_t color, std::uint64_t count) {
    // The tie rule makes the result independent of the map's unspecified order.
    if (count > bestCount || (count == bestCount && color < best)) {
      best = color;
      bestCount = count;
    }
  };
  consider(0xFFFFFFu, white);
  for (const auto& [color, count] : others) consider(color, count);
  return best;
}

}  // namespace

VanishingPixels FindVanishingPixels(const Bitmap& bitmap) {
  VanishingPixels found;
  found.background = MostUsedBackground(bitmap);
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    const std::uint32_t* row = bitmap.Row(y);
    for (std::uint32_t x = 0; x < bitmap.width; ++x) {
      const std::uint32_t color = row[x] & 0xFFFFFFu;
      if (!BecomesBackground(color) || color == found.background) continue;
      // Only the first hit stores colour and place; with 60 black and 40 white pixels, count ends
      // at 40.
      if (found.count++ == 0) {
        found.firstColor = color;
        found.firstX = x;
        found.firstY = y;
      }
    }
  }
  return found;
}

}  // namespace orvane
