// The Aseprite reader's compositing: a frame's cels drawn from the bottom layer up with
// Aseprite's Normal blending, then the PNG rule.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/aseprite_parsed.h"
#include "image/aseprite_reader.h"
#include "image/png_zlib.h"
#include "platform/integers.h"

namespace orvane {
namespace {

using aseprite::Cel;
using aseprite::CelType;
using aseprite::Layer;
using aseprite::LayerType;
using aseprite::Tileset;

// Aseprite's Normal blending of `source` over `backdrop` (both R | G << 8 | B << 16 | A << 24,
// not premultiplied) at `opacity`.
inline std::uint32_t BlendNormal(std::uint32_t backdrop, std::uint32_t source, int opacity) {
  const int sourceAlpha = aseprite::Mul8(static_cast<int>(source >> 24), opacity);
  if ((backdrop >> 24) == 0) {
    return (source & 0xFFFFFFu) | (static_cast<std::uint32_t>(sourceAlpha) << 24);
  }
  // An opaque source hides the backdrop, and one made fully transparent leaves it as it was: the
  // sums below give the same. Pixel art is mostly these two: through the general blend's
  // divisions, a 73 x 107 sprite over a background layer rendered in 263 rather than 137 us.
  if (sourceAlpha == 255) return source | 0xFF000000u;
  if (sourceAlpha == 0) return backdrop;
  const int backAlpha = static_cast<int>(backdrop >> 24);
  const int alpha = sourceAlpha + backAlpha - aseprite::Mul8(backAlpha, sourceAlpha);
  std::uint32_t result = static_cast<std::uint32_t>(alpha) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const int back = static_cast<int>((backdrop >> shift) & 0xFF);
    const int front = static_cast<int>((source >> shift) & 0xFF);
    result |= static_cast<std::uint32_t>(back + (front - back) * sourceAlpha / alpha) << shift;
  }
  return result;
}

// BlendNormal at full opacity. Where neither pixel is translucent over the other (the source
// opaque or fully transparent, or nothing under it), the result is chosen without a branch:
// pixel art mixes opaque and transparent pixels along every edge.
inline std::uint32_t BlendFullOpacity(std::uint32_t backdrop, std::uint32_t source) {
  const std::uint32_t sourceAlpha = source >> 24;
  const bool backdropShows = (backdrop >> 24) != 0;
  if (sourceAlpha - 1 < 254 && backdropShows) return BlendNormal(backdrop, source, 255);
  return sourceAlpha == 0 && backdropShows ? backdrop : source;
}

// Turns a pixel of the file's format into R | G << 8 | B << 16 | A << 24.
class PixelFormat {
 public:
  PixelFormat(const AsepriteFile::Parsed& parsed, bool background)
      : parsed_(parsed), background_(background) {}

  // REQUIRES: kBytes is the file's bytes a pixel (4 RGBA, 2 greyscale, 1 indexed).
  template <std::uint32_t kBytes>
  std::uint32_t Of(const std::uint8_t* pixel) const {
    std::uint32_t rgba = 0;
    if constexpr (kBytes == 4) {
      rgba = LoadU32(pixel);
    } else if constexpr (kBytes == 2) {
      rgba = pixel[0] * 0x010101u | (std::uint32_t{pixel[1]} << 24);
    } else {
      if (!background_ && pixel[0] == parsed_.transparentIndex) return 0;
      rgba = parsed_.palette[pixel[0]];
    }
    return background_ ? rgba | 0xFF000000u : rgba;
  }

 private:
  const AsepriteFile::Parsed& parsed_;
  bool background_;
};

// A picture in the file's pixel format, placed at (left, top) of the canvas.
struct Placed {
  const std::uint8_t* pixels;
  std::uint32_t width;
  std::uint32_t height;
  std::int64_t left;
  std::int64_t top;
};

// How a picture meets what is under it.
enum class Over {
  kNothing,         // the canvas under it is transparent and the picture at full opacity
  kFullOpacity,     // at full opacity
  kPartialOpacity,  // at any opacity
};

// Draws `picture` over `canvas`; what lies outside the canvas is left out. The pixel format and
// the way of blending are chosen once a picture, and over nothing at full opacity Normal
// blending gives the picture's pixels as they are: a one-layer 73 x 107 sprite rendered in 21
// rather than 38 us where both were chosen for every pixel (indexed: 20 rather than 35; one
// core, the cels inflated too).
template <std::uint32_t kBytes, Over kOver>
void DrawIn(const Placed& picture, const PixelFormat& format, int opacity, Bitmap& canvas) {
  const std::int64_t x0 = std::max<std::int64_t>(0, picture.left);
  const std::int64_t y0 = std::max<std::int64_t>(0, picture.top);
  const std::int64_t x1 = std::min<std::int64_t>(canvas.width, picture.left + picture.width);
  const std::int64_t y1 = std::min<std::int64_t>(canvas.height, picture.top + picture.height);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* row =
        picture.pixels + static_cast<std::size_t>(y - picture.top) * picture.width * kBytes;
    std::uint32_t* out = canvas.Row(static_cast<std::uint32_t>(y));
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::uint32_t source =
          format.Of<kBytes>(row + static_cast<std::size_t>(x - picture.left) * kBytes);
      if constexpr (kOver == Over::kNothing) {
        out[x] = source;
      } else if constexpr (kOver == Over::kFullOpacity) {
        out[x] = BlendFullOpacity(out[x], source);
      } else {
        out[x] = BlendNormal(out[x], source, opacity);
      }
    }
  }
}

template <std::uint32_t kBytes>
void DrawIn(const Placed& picture, const PixelFormat& format, int opacity, bool overNothing,
            Bitmap& canvas) {
  if (opacity != 255)
    return DrawIn<kBytes, Over::kPartialOpacity>(picture, format, opacity, canvas);
  if (overNothing) return DrawIn<kBytes, Over::kNothing>(picture, format, opacity, canvas);
  DrawIn<kBytes, Over::kFullOpacity>(picture, format, opacity, canvas);
}

// `overNothing`: nothing has been drawn on the canvas yet.
void Draw(const Placed& picture, const PixelFormat& format, std::uint32_t bytesPerPixel,
          int opacity, bool overNothing, Bitmap& canvas) {
  switch (bytesPerPixel) {
    case 4:
      return DrawIn<4>(picture, format, opacity, overNothing, canvas);
    case 2:
      return DrawIn<2>(picture, format, opacity, overNothing, canvas);
    default:
      return DrawIn<1>(picture, format, opacity, overNothing, canvas);
  }
}

std::uint32_t LoadTile(const std::uint8_t* at, std::uint16_t bits) {
  if (bits == 8) return at[0];
  if (bits == 16) return LoadU16(at);
  return LoadU32(at);
}

class FrameRenderer {
 public:
  FrameRenderer(const AsepriteFile::Parsed& parsed, Bitmap& canvas) : p_(parsed), canvas_(canvas) {}

  void Run(std::uint32_t frame) {
    canvas_.Resize(p_.width, p_.height, 0);
    bool nothingDrawn = true;
    DrawLayers(-1, frame, canvas_, nothingDrawn);
    for (std::uint32_t& pixel : canvas_.pixels) pixel = (pixel >> 24) < 128 ? 0 : pixel & 0xFFFFFF;
  }

 private:
  [[noreturn]] void Refuse(const Cel& cel, std::uint32_t frame, const std::string& reason) const {
    p_.Refuse("the cel of layer \"" + p_.layers[cel.layer].name + "\" in frame " +
              std::to_string(frame) + ": " + reason);
  }

  // The cel's data as it is stored uncompressed, in scratch_ unless it is raw.
  std::span<const std::uint8_t> Unpack(const Cel& cel, std::uint32_t frame, std::size_t unitBytes) {
    const std::size_t bytes = std::size_t{cel.width} * cel.height * unitBytes;
    if (cel.type == CelType::kRaw) return cel.data;
    scratch_.resize(bytes);
    if (png::Inflate(cel.data, scratch_) != png::Decoded::kDone) {
      Refuse(cel, frame,
             "its zlib stream does not inflate to exactly its " + std::to_string(bytes) + " bytes");
    }
    return scratch_;
  }

  // Draws the layers `group` holds (-1: the top level), from the bottom up, over `target`. A
  // group at full opacity draws its layers straight onto `target`; a translucent group is
  // composed on a canvas of its own, drawn over `target` at the group's opacity.
  // `nothingDrawn`: nothing has been drawn on `target` yet; set to false once something is.
  void DrawLayers(int group, std::uint32_t frame, Bitmap& target, bool& nothingDrawn) {
    for (const std::size_t index : p_.children[static_cast<std::size_t>(group + 1)]) {
      const Layer& layer = p_.layers[index];
      if (!p_.drawn[index]) continue;
      if (layer.type != LayerType::kGroup) {
        const auto cel = p_.frames[frame].find(static_cast<std::uint16_t>(index));
        if (cel != p_.frames[frame].end()) DrawCel(cel->second, frame, target, nothingDrawn);
        continue;
      }
      const int opacity = p_.layerOpacityValid ? layer.opacity : 255;
      if (opacity == 255) {
        DrawLayers(static_cast<int>(index), frame, target, nothingDrawn);
        continue;
      }
      Bitmap composed;
      composed.Resize(p_.width, p_.height, 0);
      bool nothingComposed = true;
      DrawLayers(static_cast<int>(index), frame, composed, nothingComposed);
      if (nothingComposed) continue;
      nothingDrawn = false;
      for (std::size_t at = 0; at < target.pixels.size(); ++at) {
        target.pixels[at] = BlendNormal(target.pixels[at], composed.pixels[at], opacity);
      }
    }
  }

  void DrawCel(const Cel& cel, std::uint32_t frame, Bitmap& target, bool& nothingDrawn) {
    const bool overNothing = nothingDrawn;
    nothingDrawn = false;
    const Layer& layer = p_.layers[cel.layer];
    const bool background = (layer.flags & aseprite::kLayerBackground) != 0;
    const PixelFormat format(p_, background);
    const int layerOpacity = p_.layerOpacityValid && !background ? layer.opacity : 255;
    const int opacity = aseprite::Mul8(cel.opacity, layerOpacity);
    if (cel.type != CelType::kTilemap) {
      const auto pixels = Unpack(cel, frame, p_.bytesPerPixel);
      Draw({pixels.data(), cel.width, cel.height, cel.x, cel.y}, format, p_.bytesPerPixel, opacity,
           overNothing, target);
      return;
    }
    const Tileset& tileset = *std::find_if(p_.tilesets.begin(), p_.tilesets.end(),
                                           [&](const Tileset& t) { return t.id == layer.tileset; });
    const std::size_t tileBytes = cel.bitsPerTile / 8;
    const auto tiles = Unpack(cel, frame, tileBytes);
    const std::size_t tilePixels = std::size_t{tileset.tileWidth} * tileset.tileHeight;
    const std::uint32_t empty = tileset.zeroIsEmpty ? 0 : cel.tileIdMask;
    for (std::uint32_t row = 0; row < cel.height; ++row) {
      for (std::uint32_t column = 0; column < cel.width; ++column) {
        const std::uint32_t value = LoadTile(
            tiles.data() + (std::size_t{row} * cel.width + column) * tileBytes, cel.bitsPerTile);
        const std::uint32_t id = value & cel.tileIdMask;
        if (id == empty) continue;
        if (value & cel.tileFlipMask) {
          p_.Unsupported("the flipped or rotated tiles of layer \"" + layer.name + "\"");
        }
        if (id >= tileset.count) {
          Refuse(cel, frame,
                 "tile " + std::to_string(id) + " is not one of the tileset's " +
                     std::to_string(tileset.count));
        }
        const Placed tile{tileset.pixels.data() + id * tilePixels * p_.bytesPerPixel,
                          tileset.tileWidth, tileset.tileHeight,
                          cel.x + std::int64_t{column} * tileset.tileWidth,
                          cel.y + std::int64_t{row} * tileset.tileHeight};
        // The tiles of a cel do not overlap: each lies over nothing when the cel does.
        Draw(tile, format, p_.bytesPerPixel, opacity, overNothing, target);
      }
    }
  }

  const AsepriteFile::Parsed& p_;
  Bitmap& canvas_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

void AsepriteFile::RenderFrame(std::uint32_t frame, Bitmap& out) const {
  FrameRenderer(*parsed_, out).Run(frame);
}

}  // namespace orvane
