#pragma once
// Private to the Aseprite reader: the checked index of a file, as aseprite_reader.cpp builds it
// and aseprite_render.cpp draws frames from it.

#include <array>
#include <map>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/aseprite_reader.h"

namespace orvane::aseprite {

inline constexpr std::uint16_t kLayerVisible = 1;
inline constexpr std::uint16_t kLayerBackground = 8;
inline constexpr std::uint16_t kLayerReference = 64;

// a * b / 255, rounded, on 8-bit values (as Aseprite multiplies opacities).
inline int Mul8(int a, int b) {
  const int t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

enum class LayerType : std::uint16_t { kImage = 0, kGroup = 1, kTilemap = 2 };
enum class CelType : std::uint16_t { kRaw = 0, kLinked = 1, kCompressed = 2, kTilemap = 3 };

struct Layer {
  std::uint16_t flags = 0;
  LayerType type = LayerType::kImage;
  std::uint16_t blendMode = 0;
  std::uint8_t opacity = 255;
  std::string name;
  std::uint32_t tileset = 0;  // tilemap layers: the tileset's id
  int parent = -1;            // the group holding the layer, -1 at the top
};

// A cel as drawn: a linked cel is stored as a copy of the cel it links to.
struct Cel {
  std::uint16_t layer = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t opacity = 255;
  CelType type = CelType::kRaw;  // never kLinked
  std::uint16_t width = 0;       // pixels, or tiles for a tilemap
  std::uint16_t height = 0;
  std::span<const std::uint8_t> data;  // raw pixels, or the zlib stream
  std::uint16_t bitsPerTile = 0;       // tilemaps: 8, 16 or 32
  std::uint32_t tileIdMask = 0;
  std::uint32_t tileFlipMask = 0;  // x flip, y flip and rotation together
};

struct Tileset {
  std::uint32_t id = 0;
  std::uint32_t count = 0;
  std::uint16_t tileWidth = 0;
  std::uint16_t tileHeight = 0;
  bool zeroIsEmpty = true;           // else the empty tile is the id mask's every bit
  std::vector<std::uint8_t> pixels;  // count tiles stacked downwards, in the file's pixel format
};

}  // namespace orvane::aseprite

namespace orvane {

struct AsepriteFile::Parsed {
  std::vector<std::uint8_t> bytes;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytesPerPixel = 4;  // 4 RGBA, 2 greyscale, 1 indexed
  std::uint8_t transparentIndex = 0;
  bool layerOpacityValid = false;
  std::array<std::uint32_t, 256> palette{};  // R | G << 8 | B << 16 | A << 24
  std::vector<aseprite::Layer> layers;
  std::vector<std::map<std::uint16_t, aseprite::Cel>> frames;  // each frame's cels, by layer
  std::vector<AsepriteTag> tags;
  std::vector<AsepriteSlice> slices;
  std::vector<aseprite::Tileset> tilesets;

  // Whether each layer is drawn: it and every group holding it are visible, and it is no
  // reference layer.
  std::vector<bool> drawn;
  // The layers each group holds, in file order: children[0] the top level's, children[i + 1]
  // layer i's.
  std::vector<std::vector<std::size_t>> children;

  [[noreturn]] void Refuse(const std::string& reason) const;
  [[noreturn]] void Unsupported(const std::string& what) const;
};

}  // namespace orvane
