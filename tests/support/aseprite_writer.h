#pragma once
// A small Aseprite file writer for the tests: layers (image, group, tilemap) with flags, blend
// modes and opacities, cels (raw, compressed in stored deflate blocks, linked, tilemap), a
// palette, tags, slices with keys and tilesets, all in the first frame's chunks. Chunks can be
// spoiled after writing through the byte offsets the writer notes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/aseprite_reader.h"

namespace orvane::testing {

struct AseLayer {
  std::string name;
  std::uint16_t flags = 1;  // 1 visible, 8 background, 64 reference
  std::uint16_t type = 0;   // 0 image, 1 group, 2 tilemap
  std::uint16_t level = 0;  // the child level
  std::uint16_t blendMode = 0;
  std::uint8_t opacity = 255;
  std::uint32_t tileset = 0;  // tilemap layers
};

struct AseCel {
  std::uint16_t layer = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t opacity = 255;
  std::uint16_t width = 0;  // pixels, or tiles for a tilemap cel
  std::uint16_t height = 0;
  // The pixels in the file's format (4, 2 or 1 bytes each), or the tiles as 32-bit values.
  std::vector<std::uint8_t> pixels = {};
  std::vector<std::uint32_t> tiles = {};
  bool compressed = true;
  std::optional<std::uint16_t> linkedFrame = {};  // a linked cel showing that frame's cel
  std::int16_t zIndex = 0;
  // Extra bytes added to the inflated data of a compressed cel.
  std::vector<std::uint8_t> extraInflated = {};
};

struct AseTileset {
  std::uint32_t id = 0;
  std::uint16_t tileWidth = 1;
  std::uint16_t tileHeight = 1;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> pixels = {};  // count tiles stacked downwards, tile 0 empty
};

struct AseSprite {
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint16_t depth = 32;  // 32 RGBA, 16 greyscale, 8 indexed
  std::uint8_t transparentIndex = 0;
  std::vector<std::uint32_t> palette = {};  // R | G << 8 | B << 16 | A << 24
  std::vector<AseLayer> layers = {};
  std::vector<std::vector<AseCel>> frames = {};  // each frame's cels
  std::vector<AsepriteTag> tags = {};
  std::vector<AsepriteSlice> slices = {};
  std::vector<AseTileset> tilesets = {};
};

std::vector<std::uint8_t> WriteAseprite(const AseSprite& sprite);

// An RGBA pixel's four bytes.
std::vector<std::uint8_t> RgbaBytes(std::initializer_list<std::uint32_t> pixels);

}  // namespace orvane::testing
