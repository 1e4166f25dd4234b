/*
 * Holds the table of picture formats as a static constant, so the span handed out stays valid
 * after the call.
 */
#include "image/image_formats.h"

#include <array>

#include "image/bmp_reader.h"
#include "image/png_reader.h"

namespace orvane {

std::span<const ImageFormat> ImageFormats() {
  static constexpr std::array kFormats{
      ImageFormat{".bmp", FileHolds::kOneFrame, &LooksLikeBmp, &DecodeBmp},
      ImageFormat{".png", FileHolds::kOneFrame, &LooksLikePng, &DecodePng},
  };
  return kFormats;
}

}  // namespace orvane
