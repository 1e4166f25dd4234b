#pragma once
// Shaded many-colour actions: frames of lit spheres, some coloured by gradients, with smoothed
// edges on a white or black background, for the colour reduction's tests and its quality
// benchmark (which hands the same frames to pngquant). Whole-number arithmetic only, so every
// machine draws the same pixels.

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/bitmap.h"

namespace orvane::testing {

enum class ShadedScene {
  kSpheres,   // five lit spheres on white
  kGradient,  // three lit spheres coloured by gradients, on black
  kTextured,  // three lit spheres with a coarse grain in every channel, on white
  kRainbow,   // two spheres showing every hue, turning, with a fine grain, on black
  kDark,      // dim hue spheres on black: colours next to black
  kLight,     // pale hue spheres with white highlights on white: colours next to white
};

inline constexpr ShadedScene kShadedScenes[] = {ShadedScene::kSpheres,  ShadedScene::kGradient,
                                                ShadedScene::kTextured, ShadedScene::kRainbow,
                                                ShadedScene::kDark,     ShadedScene::kLight};

std::string_view SceneName(ShadedScene scene);

// Frame `frame` of `scene`, `size` x `size` pixels (0x00BBGGRR). Every channel is a 5-bit value
// widened to 8 bits, (v << 3) | (v >> 2), so the picture holds exactly the 15-bit colours an
// animation stores. REQUIRES: size >= 32.
Bitmap ShadedFrame(ShadedScene scene, int frame, std::uint32_t size);

// The frames 0 .. frames-1 of `scene`.
std::vector<Bitmap> ShadedAction(ShadedScene scene, int frames = 12, std::uint32_t size = 160);

}  // namespace orvane::testing
