#include "image/image_formats.h"

#include <array>

#include "image/aseprite_reader.h"
#include "image/bmp_reader.h"
#include "image/gif_reader.h"
#include "image/png_reader.h"

namespace orvane {

std::span<const ImageFormat> ImageFormats() {
  static constexpr std::array kFormats{
      ImageFormat{".bmp", FileHolds::kOneFrame, &LooksLikeBmp, &DecodeBmp},
      ImageFormat{".png", FileHolds::kOneFrame, &LooksLikePng, &DecodePng},
      // Read through AnimationFile (animation_file.h).
      ImageFormat{".aseprite", FileHolds::kWholeAction, &LooksLikeAseprite, nullptr},
      ImageFormat{".ase", FileHolds::kWholeAction, &LooksLikeAseprite, nullptr},
      ImageFormat{".gif", FileHolds::kWholeAction, &LooksLikeGif, nullptr},
  };
  return kFormats;
}

}  // namespace orvane
