/*
 * Serializes an in-memory sprite description into the bytes of an Aseprite file. WriteAseprite
 * writes a 128-byte header, then one block per frame. The chunk builders each fill a Bytes buffer
 * and hand it to Chunk, which adds the length and type. Frame 0 also carries what the whole sprite
 * shares: palette, tilesets, layers, tags and slices. Values are written as given and not checked,
 * so a test can describe a sprite that a reader should refuse.
 */
#include "tests/support/aseprite_writer.h"

#include "platform/integers.h"
#include "tests/support/png_writer.h"

namespace orvane::testing {
namespace {

// A growing little-endian buffer. The wider writers are built on U8, which keeps the low 8 bits,
// so U16(0x1234) appends 34 12 and higher bits are dropped silently.
class Bytes {
 public:
  void U8(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void Zeros(std::size_t count) { out_.insert(out_.end(), count, 0); }
  // The length prefix counts bytes, not characters, and no terminator follows.
  void String(const std::string& text) {
    U16(static_cast<std::uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }
  void Append(const std::vector<std::uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t>& Out() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

std::vector<std::uint8_t> Chunk(std::uint16_t type, Bytes data) {
  Bytes chunk;
  // The stored size covers the chunk's own header, 4 bytes of size and 2 of type, so 10 bytes of
  // data give 16.
  chunk.U32(static_cast<std::uint32_t>(data.Out().size() + 6));
  chunk.U16(type);
  chunk.Append(data.Out());
  return chunk.Out();
}

std::vector<std::uint8_t> LayerChunk(const AseLayer& layer) {
  Bytes b;
  b.U16(layer.flags);
  b.U16(layer.type);
  b.U16(layer.level);
  b.Zeros(4);
  b.U16(layer.blendMode);
  b.U8(layer.opacity);
  b.Zeros(3);
  b.String(layer.name);
  // The tileset index exists only in tilemap layers; writing it for other types would lengthen
  // their chunk.
  if (layer.type == 2) b.U32(layer.tileset);
  return Chunk(0x2004, b);
}

std::vector<std::uint8_t> CelChunk(const AseCel& cel) {
  Bytes b;
  b.U16(cel.layer);
  b.U16(static_cast<std::uint16_t>(cel.x));
  b.U16(static_cast<std::uint16_t>(cel.y));
  b.U8(cel.opacity);
  const bool tilemap = !cel.tiles.empty();
  // Cel types are 0 raw, 1 linked, 2 compressed image and 3 compressed tilemap. A link wins over
  // tiles, and tiles win over the compressed flag.
  b.U16(cel.linkedFrame ? 1 : tilemap ? 3 : cel.compressed ? 2 : 0);
  b.U16(static_cast<std::uint16_t>(cel.zIndex));
  b.Zeros(5);
  // A linked cel holds just the frame number in place of size and pixels.
  if (cel.linkedFrame) {
    b.U16(*cel.linkedFrame);
    return Chunk(0x2005, b);
  }
  b.U16(cel.width);
  b.U16(cel.height);
  std::vector<std::uint8_t> data = cel.pixels;
  if (tilemap) {
    // Tiles take 32 bits each. The masks that follow split such a value into the tile id in the
    // low 29 bits and three flip bits above it.
    b.U16(32);
    b.U32(0x1FFFFFFF);
    b.U32(0x20000000);
    b.U32(0x40000000);
    b.U32(0x80000000);
    b.Zeros(10);
    data.clear();
    for (const std::uint32_t tile : cel.tiles) {
      for (int shift = 0; shift < 32; shift += 8)
        data.push_back(static_cast<std::uint8_t>(tile >> shift));
    }
  }
  // Added before compression, so the zlib checksum covers the extra bytes and the stream itself
  // stays valid.
  data.insert(data.end(), cel.extraInflated.begin(), cel.extraInflated.end());
  b.Append(cel.compressed || tilemap ? StoredZlib(data) : data);
  return Chunk(0x2005, b);
}

std::vector<std::uint8_t> PaletteChunk(const std::vector<std::uint32_t>& palette) {
  Bytes b;
  // The entry count, then the first and last index changed: 3 colours give 3, 0, 2. The palette
  // must not be empty, or the last index would wrap; WriteAseprite skips the chunk in that case.
  b.U32(static_cast<std::uint32_t>(palette.size()));
  b.U32(0);
  b.U32(static_cast<std::uint32_t>(palette.size() - 1));
  b.Zeros(8);
  for (const std::uint32_t color : palette) {
    b.U16(0);
    b.U32(color);
  }
  return Chunk(0x2019, b);
}

std::vector<std::uint8_t> TagsChunk(const std::vector<AsepriteTag>& tags) {
  Bytes b;
  b.U16(static_cast<std::uint32_t>(tags.size()));
  b.Zeros(8);
  for (const AsepriteTag& tag : tags) {
    b.U16(tag.from);
    b.U16(tag.to);
    b.U8(static_cast<std::uint8_t>(tag.direction));
    b.U16(0);
    // Six reserved bytes, three of tag colour and one of padding.
    b.Zeros(6 + 3 + 1);
    b.String(tag.name);
  }
  return Chunk(0x2018, b);
}

std::vector<std::uint8_t> SliceChunk(const AsepriteSlice& slice) {
  // The pivot flag applies to the whole slice, so the first key decides for all. Later keys
  // without a pivot get a default point, keeping each key at 28 bytes; without the flag a key
  // takes 20 and later pivots are dropped.
  const bool pivot = !slice.keys.empty() && slice.keys.front().pivot.has_value();
  Bytes b;
  b.U32(static_cast<std::uint32_t>(slice.keys.size()));
  b.U32(pivot ? 2 : 0);
  b.U32(0);
  b.String(slice.name);
  for (const AsepriteSliceKey& key : slice.keys) {
    b.U32(key.frame);
    b.U32(static_cast<std::uint32_t>(key.origin.x));
    b.U32(static_cast<std::uint32_t>(key.origin.y));
    b.U32(key.width);
    b.U32(key.height);
    if (pivot) {
      const AsepritePoint p = key.pivot.value_or(AsepritePoint{});
      b.U32(static_cast<std::uint32_t>(p.x));
      b.U32(static_cast<std::uint32_t>(p.y));
    }
  }
  return Chunk(0x2022, b);
}

std::vector<std::uint8_t> TilesetChunk(const AseTileset& tileset) {
  Bytes b;
  b.U32(tileset.id);
  // Flag 2 says the tiles are stored in this file, flag 4 that tile 0 is the empty one.
  b.U32(2 | 4);
  b.U32(tileset.count);
  b.U16(tileset.tileWidth);
  b.U16(tileset.tileHeight);
  b.U16(1);
  b.Zeros(14);
  b.String("tiles");
  const std::vector<std::uint8_t> zlib = StoredZlib(tileset.pixels);
  b.U32(static_cast<std::uint32_t>(zlib.size()));
  b.Append(zlib);
  return Chunk(0x2023, b);
}

}  // namespace

std::vector<std::uint8_t> WriteAseprite(const AseSprite& sprite) {
  Bytes file;
  file.U32(0);  // the file size, set at the end
  file.U16(0xA5E0);
  file.U16(static_cast<std::uint32_t>(sprite.frames.size()));
  file.U16(sprite.width);
  file.U16(sprite.height);
  file.U16(sprite.depth);
  file.U32(1);  // layer opacities are valid
  file.U16(100);
  file.Zeros(8);
  file.U8(sprite.transparentIndex);
  file.Zeros(3);
  file.U16(static_cast<std::uint32_t>(sprite.palette.size()));
  // The fields so far take 34 bytes; the zeros fill the header up to its fixed 128.
  file.Zeros(128 - 34);
  for (std::size_t frame = 0; frame < sprite.frames.size(); ++frame) {
    std::vector<std::vector<std::uint8_t>> chunks;
    // A sprite without frames therefore loses its palette, layers and other shared chunks.
    if (frame == 0) {
      if (!sprite.palette.empty()) chunks.push_back(PaletteChunk(sprite.palette));
      for (const AseTileset& tileset : sprite.tilesets) chunks.push_back(TilesetChunk(tileset));
      for (const AseLayer& layer : sprite.layers) chunks.push_back(LayerChunk(layer));
      if (!sprite.tags.empty()) chunks.push_back(TagsChunk(sprite.tags));
      for (const AsepriteSlice& slice : sprite.slices) chunks.push_back(SliceChunk(slice));
    }
    for (const AseCel& cel : sprite.frames[frame]) chunks.push_back(CelChunk(cel));
    // The frame's size includes its own 16-byte header, so the chunks are built first and measured
    // before anything of the frame is written.
    std::size_t size = 16;
    for (const auto& chunk : chunks) size += chunk.size();
    file.U32(static_cast<std::uint32_t>(size));
    file.U16(0xF1FA);
    file.U16(static_cast<std::uint32_t>(chunks.size()));
    file.U16(100);
    file.Zeros(2);
    // The chunk count appears twice: the older 16-bit field above and the 32-bit one that replaces
    // it here.
    file.U32(static_cast<std::uint32_t>(chunks.size()));
    for (const auto& chunk : chunks) file.Append(chunk);
  }
  // Must come after the last append, when the total is known; it overwrites the four placeholder
  // bytes.
  StoreU32(file.Out().data(), static_cast<std::uint32_t>(file.Out().size()));
  return file.Out();
}

// Takes the low byte first: 0x04030201 gives 01 02 03 04, so red sits in the lowest byte of the
// value.
std::vector<std::uint8_t> RgbaBytes(std::initializer_list<std::uint32_t> pixels) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t pixel : pixels) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(pixel >> shift));
  }
  return bytes;
}

}  // namespace orvane::testing
