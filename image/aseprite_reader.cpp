// The Aseprite reader's parser: the header, the frames and the chunks they hold, each length
// checked against what holds it before it is trusted.

#include "image/aseprite_reader.h"

#include <algorithm>
#include <array>

#include "image/aseprite_parsed.h"
#include "image/byte_cursor.h"
#include "image/png_zlib.h"

namespace orvane {
namespace {

using aseprite::Cel;
using aseprite::CelType;
using aseprite::Layer;
using aseprite::LayerType;
using aseprite::Tileset;

// Sizes of the fixed headers in bytes. A chunk's declared size counts its own 6 header bytes and a
// frame's counts its own 16, so both are subtracted before the remainder is taken as content.
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kFrameHeaderBytes = 16;
constexpr std::size_t kChunkHeaderBytes = 6;
constexpr std::uint16_t kFileMagic = 0xA5E0;
constexpr std::uint16_t kFrameMagic = 0xF1FA;
// Groups one in another, and of those, translucent ones (each composed on a canvas of its own).
constexpr std::uint16_t kMaxGroupDepth = 64;
// Each canvas being composed holds one 32-bit value a pixel, which at the largest canvas of 2^28
// pixels is 1 GiB a level. The nesting limit therefore bounds the memory a single frame can ask
// for.
constexpr int kMaxTranslucentNesting = 4;

// Unscoped with a 16-bit base, so that the raw type read from a chunk can be switched on and
// compared without a cast.
enum ChunkType : std::uint16_t {
  kOldPalette = 0x0004,
  kOldPalette64 = 0x0011,
  kLayerChunk = 0x2004,
  kCelChunk = 0x2005,
  kTagsChunk = 0x2018,
  kPaletteChunk = 0x2019,
  kSliceChunk = 0x2022,
  kTilesetChunk = 0x2023,
};

// The position in this table is the file's blend mode number, so the order must not change. The
// names serve only the refusal message of CheckDrawnLayers.
constexpr std::array<const char*, 19> kBlendModeNames = {
    "Normal",     "Multiply",   "Screen",     "Overlay",    "Darken",    "Lighten", "Color Dodge",
    "Color Burn", "Hard Light", "Soft Light", "Difference", "Exclusion", "Hue",     "Saturation",
    "Color",      "Luminosity", "Addition",   "Subtract",   "Divide"};

// A mode past the table is still given a text: 2 gives "Screen", 42 gives "number 42".
std::string BlendModeName(std::uint16_t mode) {
  if (mode < kBlendModeNames.size()) return kBlendModeNames[mode];
  return "number " + std::to_string(mode);
}

// The parameters are unsigned 32-bit so that an alpha of 128 or more can be shifted into the top
// byte without overflowing a signed int. Opaque black comes out as 0xFF000000.
std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Reads one file into a Parsed, frame by frame.
class Parser {
 public:
  explicit Parser(AsepriteFile::Parsed& parsed) : p_(parsed) {}

  // The order matters. ReadHeader proves that the 128 bytes skipped next exist and sizes
  // p_.frames, over which the loop runs. Old palettes wait until every frame is read, since a new
  // palette chunk in any frame overrules them. LinkLayers fills the drawn flags and nesting counts
  // that CheckDrawnLayers reads, and tilemap layers are checked last because their tileset may
  // come later in the file than the layer.
  void Run() {
    ReadHeader();
    ByteCursor file{std::span(p_.bytes).subspan(kHeaderBytes), Refusal("frames")};
    for (std::uint32_t frame = 0; frame < p_.frames.size(); ++frame) ReadFrame(file, frame);
    if (!sawNewPalette_) {
      for (const auto& [type, data] : oldPalettes_) ReadOldPalette(type, data);
    }
    LinkLayers();
    CheckDrawnLayers();
    CheckTilemapLayers();
  }

 private:
  std::string Where(std::uint16_t type, std::uint32_t frame) const {
    return "chunk " + HexText(type, 4) + " in frame " + std::to_string(frame);
  }
  // The parenthesis stays open here, unlike in Parsed::Refuse, which writes a whole message: this
  // text is the beginning handed to a ByteCursor.
  std::string Refusal(const std::string& what) const {
    return p_.name + ": not a valid Aseprite file (" + what;
  }
  const std::string& LayerName(std::size_t layer) const { return p_.layers[layer].name; }

  // The fields are loaded from fixed offsets without a cursor, so both length checks must come
  // before the first load; the magic test alone proves only 6 bytes. The file size the header
  // declares is not used: the limits below come from the bytes actually held.
  void ReadHeader() {
    if (!LooksLikeAseprite(p_.bytes)) p_.Refuse("bad magic number");
    if (p_.bytes.size() < kHeaderBytes) p_.Refuse("header ends early");
    const std::uint8_t* h = p_.bytes.data();
    const std::uint16_t frames = LoadU16(h + 6);
    p_.width = LoadU16(h + 8);
    p_.height = LoadU16(h + 10);
    const std::uint16_t depth = LoadU16(h + 12);
    p_.layerOpacityValid = (LoadU32(h + 14) & 1) != 0;
    p_.transparentIndex = h[28];
    if (frames == 0) p_.Refuse("no frames");
    if (p_.width == 0 || p_.height == 0) p_.Refuse("empty canvas");
    // Widened to 64 bits before multiplying, so the product is exact for any two sides. A canvas
    // of 16384 x 16384 is exactly the limit and still passes.
    if (std::uint64_t{p_.width} * p_.height > kMaxAsepritePixels) {
      p_.Refuse("canvas of " + std::to_string(p_.width) + " x " + std::to_string(p_.height) +
                " pixels is too large");
    }
    if (depth != 32 && depth != 16 && depth != 8) {
      p_.Refuse("colour depth " + std::to_string(depth) + " is none of 8, 16 and 32");
    }
    p_.bytesPerPixel = depth / 8;
    // Indexed colours not given by a palette chunk are opaque black.
    p_.palette.fill(Rgba(0, 0, 0, 255));
    // Every frame gets its empty cel map now, so tags read in frame 0 can be checked against the
    // full frame count.
    p_.frames.resize(frames);
  }

  // Takes the frame's whole declared size from `file` before looking at its chunks, so the next
  // frame begins in the right place even when bytes remain after the last chunk.
  void ReadFrame(ByteCursor& file, std::uint32_t frame) {
    const std::string where = "frame " + std::to_string(frame);
    if (file.Left() < kFrameHeaderBytes) p_.Refuse(where + " lies beyond the end of the file");
    ByteCursor head(file.Take(kFrameHeaderBytes), Refusal(where + "'s header"));
    const std::uint32_t size = head.U32();
    if (head.U16() != kFrameMagic) p_.Refuse(where + " has a bad magic number");
    const std::uint16_t oldCount = head.U16();
    head.Skip(4);
    const std::uint32_t newCount = head.U32();
    const std::uint32_t count = newCount != 0 ? newCount : oldCount;
    // The first test must stay first: with a size below 16 the unsigned subtraction in the second
    // would wrap to a huge number. A size of exactly 16 is a frame with an empty body.
    if (size < kFrameHeaderBytes || size - kFrameHeaderBytes > file.Left()) {
      p_.Refuse(where + " runs beyond the end of the file");
    }
    ByteCursor body(file.Take(size - kFrameHeaderBytes), Refusal(where));
    for (std::uint32_t chunk = 0; chunk < count; ++chunk) ReadChunk(body, frame);
  }

  // Cuts one chunk out of the frame's body and hands it to its reader through a cursor of its own,
  // so a reader is given that chunk's data and not its neighbour's. A size of 26 gives 20 bytes of
  // data; a size of 6 gives none.
  void ReadChunk(ByteCursor& body, std::uint32_t frame) {
    if (body.Left() < kChunkHeaderBytes) {
      p_.Refuse("frame " + std::to_string(frame) + " holds fewer chunks than it declares");
    }
    const std::uint32_t size = LoadU32(body.Take(4).data());
    const auto type = static_cast<std::uint16_t>(LoadU16(body.Take(2).data()));
    const std::string where = Where(type, frame);
    if (size < kChunkHeaderBytes) p_.Refuse(where + " is shorter than its own header");
    if (size - kChunkHeaderBytes > body.Left()) {
      p_.Refuse(where + " runs beyond its frame and the end of the file");
    }
    const auto data = body.Take(size - kChunkHeaderBytes);
    ByteCursor chunk(data, Refusal(where));
    switch (type) {
      case kLayerChunk:
        return ReadLayer(chunk, where);
      case kCelChunk:
        return ReadCel(chunk, frame, where);
      case kTagsChunk:
        return ReadTags(chunk, where);
      case kPaletteChunk:
        return ReadPalette(chunk);
      case kOldPalette:
      case kOldPalette64:
        // Only the view is kept, with its type, for Run to decode later. It points into p_.bytes,
        // which must stay unchanged until then.
        oldPalettes_.push_back({type, data});
        return;
      case kSliceChunk:
        return ReadSlice(chunk);
      case kTilesetChunk:
        return ReadTileset(chunk, where);
      default:
        // Nothing needs skipping here, because the chunk's data has already been taken from the
        // body.
        return;
    }
  }

  // Layers arrive as a flat list with a nesting level, and groups_ turns the levels into parents.
  // Its entry n is the group open at level n, so a layer at level n belongs to entry n - 1.
  // Parents are indices into p_.layers, which stay valid while that vector grows.
  void ReadLayer(ByteCursor& chunk, const std::string& where) {
    Layer layer;
    layer.flags = chunk.U16();
    const std::uint16_t type = chunk.U16();
    const std::uint16_t level = chunk.U16();
    chunk.Skip(4);
    layer.blendMode = chunk.U16();
    layer.opacity = chunk.U8();
    chunk.Skip(3);
    layer.name = chunk.String();
    if (type > 2) p_.Refuse(where + ": layer \"" + layer.name + "\" has an unknown type");
    layer.type = static_cast<LayerType>(type);
    if (layer.type == LayerType::kTilemap) layer.tileset = chunk.U32();
    if (level > kMaxGroupDepth) {
      p_.Unsupported("layer \"" + layer.name + "\", inside " + std::to_string(level) +
                     " groups (at most " + std::to_string(kMaxGroupDepth) + "),");
    }
    if (level > groups_.size()) {
      p_.Refuse(where + ": layer \"" + layer.name + "\" lies in a group that does not exist");
    }
    // Closes the groups this layer lies outside. With group A at level 0, group B at level 1 and
    // then an image at level 1, groups_ goes from [A, B] to [A] and the image's parent is A.
    // Cutting before a new group is pushed keeps the group's position equal to its level.
    groups_.resize(level);
    layer.parent = level == 0 ? -1 : groups_.back();
    if (layer.type == LayerType::kGroup) groups_.push_back(static_cast<int>(p_.layers.size()));
    p_.layers.push_back(std::move(layer));
  }

  // Applies to picture cels only; a tilemap's sides count tiles and have their own limit in
  // ReadTilemapCel. The position is not considered, so a cel may lie partly or wholly outside the
  // canvas, where drawing clips it.
  void CheckCelSize(std::uint32_t width, std::uint32_t height, const std::string& where) const {
    if (width == 0 || height == 0) p_.Refuse(where + ": empty cel");
    if (width > p_.width || height > p_.height) {
      p_.Refuse(where + ": cel of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than the canvas");
    }
  }

  // Stores at most one cel for each layer of the frame, under the layer's index. The layer must
  // have been read already, because its type decides which cel types are allowed. Refusals here
  // also apply to hidden layers, since visibility is settled only after all frames are read.
  void ReadCel(ByteCursor& chunk, std::uint32_t frame, const std::string& where) {
    Cel cel;
    cel.layer = chunk.U16();
    cel.x = chunk.I16();
    cel.y = chunk.I16();
    cel.opacity = chunk.U8();
    const std::uint16_t type = chunk.U16();
    const std::int16_t zIndex = chunk.I16();
    chunk.Skip(5);
    if (cel.layer >= p_.layers.size()) {
      p_.Refuse(where + ": cel of layer " + std::to_string(cel.layer) + ", which does not exist");
    }
    const Layer& layer = p_.layers[cel.layer];
    if (layer.type == LayerType::kGroup) {
      p_.Refuse(where + ": cel on the group \"" + layer.name + "\"");
    }
    std::map<std::uint16_t, Cel>& cels = p_.frames[frame];
    if (cels.contains(cel.layer)) {
      p_.Refuse(where + ": a second cel of layer \"" + layer.name + "\"");
    }
    if (zIndex != 0) {
      p_.Unsupported("the z-index of the cel of layer \"" + layer.name + "\" in frame " +
                     std::to_string(frame));
    }
    const bool tilemapLayer = layer.type == LayerType::kTilemap;
    switch (type) {
      case 0:
      case 2: {
        if (tilemapLayer) p_.Refuse(where + ": picture cel on the tilemap \"" + layer.name + "\"");
        cel.type = type == 0 ? CelType::kRaw : CelType::kCompressed;
        cel.width = chunk.U16();
        cel.height = chunk.U16();
        CheckCelSize(cel.width, cel.height, where);
        const std::size_t bytes = std::size_t{cel.width} * cel.height * p_.bytesPerPixel;
        // A raw cel takes exactly the bytes its size needs. A compressed one takes the rest of the
        // chunk, and whether it inflates to the right size is found out only when the frame is
        // rendered.
        cel.data = chunk.Take(type == 0 ? bytes : chunk.Left());
        break;
      }
      case 1: {
        const std::uint16_t target = chunk.U16();
        // Only earlier frames may be named: they are completely read and hold no unresolved links.
        // If frame 2 links to frame 1 and that links to frame 0, frame 1 already stores a copy of
        // frame 0's cel, so one lookup is enough.
        const Cel* linked = target < frame ? FindCel(target, cel.layer) : nullptr;
        if (!linked) {
          p_.Refuse(where + ": linked cel of layer \"" + layer.name + "\" names frame " +
                    std::to_string(target) + ", which has no cel of that layer before it");
        }
        // Replaces everything read from this chunk, including position and opacity, with the
        // target's values. The layer is the same by the lookup, and the pixel data is shared, as
        // only the span is copied.
        cel = *linked;
        break;
      }
      case 3:
        ReadTilemapCel(chunk, cel, where);
        break;
      default:
        p_.Refuse(where + ": cel of layer \"" + layer.name + "\" has the unknown type " +
                  std::to_string(type));
    }
    cels.emplace(cel.layer, cel);
  }

  void ReadTilemapCel(ByteCursor& chunk, Cel& cel, const std::string& where) const {
    const Layer& layer = p_.layers[cel.layer];
    if (layer.type != LayerType::kTilemap) {
      p_.Refuse(where + ": tilemap cel on the layer \"" + layer.name + "\"");
    }
    cel.type = CelType::kTilemap;
    cel.width = chunk.U16();
    cel.height = chunk.U16();
    cel.bitsPerTile = chunk.U16();
    cel.tileIdMask = chunk.U32();
    // The order in which the three reads are evaluated is unspecified in C++, but it makes no
    // difference because their values are only combined with OR.
    cel.tileFlipMask = chunk.U32() | chunk.U32() | chunk.U32();
    chunk.Skip(10);
    // The renderer loads a tile as 1, 2 or 4 bytes by this value and treats anything but 8 and 16
    // as 32, so other widths must be stopped here.
    if (cel.bitsPerTile != 8 && cel.bitsPerTile != 16 && cel.bitsPerTile != 32) {
      p_.Refuse(where + ": " + std::to_string(cel.bitsPerTile) + " bits per tile");
    }
    if (cel.width == 0 || cel.height == 0) p_.Refuse(where + ": empty tilemap");
    // The tiles take no more bytes than the canvas's pixels.
    if (std::uint64_t{cel.width} * cel.height * cel.bitsPerTile / 8 >
        std::uint64_t{p_.width} * p_.height * 4) {
      p_.Refuse(where + ": tilemap of " + std::to_string(cel.width) + " x " +
                std::to_string(cel.height) + " tiles is larger than the canvas allows");
    }
    cel.data = chunk.Take(chunk.Left());
  }

  // REQUIRES: frame is below the frame count. A null result means that the layer has no cel there.
  const Cel* FindCel(std::uint32_t frame, std::uint16_t layer) const {
    const auto found = p_.frames[frame].find(layer);
    return found == p_.frames[frame].end() ? nullptr : &found->second;
  }

  void ReadTags(ByteCursor& chunk, const std::string& where) {
    const std::uint16_t count = chunk.U16();
    chunk.Skip(8);
    for (std::uint16_t i = 0; i < count; ++i) {
      AsepriteTag tag;
      tag.from = chunk.U16();
      tag.to = chunk.U16();
      const std::uint8_t direction = chunk.U8();
      chunk.Skip(2 + 6 + 3 + 1);
      tag.name = chunk.String();
      // Both ends are inclusive, so from equal to to is a tag of one frame. TagFrames takes only
      // the tag and not the file, so the range has to be right from here on.
      if (tag.from > tag.to || tag.to >= p_.frames.size()) {
        p_.Refuse(where + ": tag \"" + tag.name + "\" names frames " + std::to_string(tag.from) +
                  " to " + std::to_string(tag.to) + " of " + std::to_string(p_.frames.size()));
      }
      // Checked before the cast, so that the enum holds one of its four named values.
      if (direction > 3) {
        p_.Refuse(where + ": tag \"" + tag.name + "\" has the unknown direction " +
                  std::to_string(direction));
      }
      tag.direction = static_cast<AsepriteDirection>(direction);
      p_.tags.push_back(std::move(tag));
    }
  }

  void ReadPalette(ByteCursor& chunk) {
    sawNewPalette_ = true;
    chunk.Skip(4);
    const std::uint32_t first = chunk.U32();
    const std::uint32_t last = chunk.U32();
    chunk.Skip(8);
    // The index is 64-bit because a last index of 0xFFFFFFFF would make a 32-bit counter wrap and
    // the loop run forever. A last below first reads no entries.
    for (std::uint64_t index = first; index <= last; ++index) {
      const std::uint16_t flags = chunk.U16();
      const auto rgba = chunk.Take(4);
      // The entry's name is read only to get past it to the next entry.
      if (flags & 1) chunk.String();
      // Entries from 256 on are read but not stored; they must still be consumed to reach those
      // after them.
      if (index < p_.palette.size()) {
        p_.palette[index] = Rgba(rgba[0], rgba[1], rgba[2], rgba[3]);
      }
    }
  }

  void ReadOldPalette(std::uint16_t type, std::span<const std::uint8_t> data) {
    ByteCursor chunk(data, Refusal("old palette chunk"));
    const auto scale = [type](std::uint32_t v) { return type == kOldPalette64 ? v * 255 / 63 : v; };
    const std::uint16_t packets = chunk.U16();
    std::uint32_t index = 0;
    for (std::uint16_t packet = 0; packet < packets; ++packet) {
      // Each packet gives a distance from where the previous one stopped, not an absolute index.
      // Skip 2 with count 3 sets entries 2, 3 and 4 and leaves index at 5; a following skip of 1
      // starts at entry 6.
      index += chunk.U8();
      const std::uint8_t declared = chunk.U8();
      // The count is a single byte, so 0 stands for a full palette of 256 entries.
      const std::uint32_t count = declared == 0 ? 256 : declared;
      for (std::uint32_t i = 0; i < count; ++i, ++index) {
        const auto rgb = chunk.Take(3);
        if (index < p_.palette.size()) {
          p_.palette[index] = Rgba(scale(rgb[0]), scale(rgb[1]), scale(rgb[2]), 255);
        }
      }
    }
  }

  // The flags belong to the slice and not to a key, so all its keys have the same layout. Without
  // bit 2 the pivots stay empty, and SliceCenter falls back on the middle of the bounds.
  void ReadSlice(ByteCursor& chunk) {
    AsepriteSlice slice;
    const std::uint32_t keys = chunk.U32();
    const std::uint32_t flags = chunk.U32();
    chunk.Skip(4);
    slice.name = chunk.String();
    for (std::uint32_t i = 0; i < keys; ++i) {
      AsepriteSliceKey key;
      key.frame = chunk.U32();
      key.origin.x = chunk.I32();
      key.origin.y = chunk.I32();
      key.width = chunk.U32();
      key.height = chunk.U32();
      if (flags & 1) chunk.Skip(16);
      if (flags & 2) {
        // Read in a statement of its own, so that x is plainly taken from the chunk before y.
        const std::int32_t x = chunk.I32();
        key.pivot = AsepritePoint{x, chunk.I32()};
      }
      slice.keys.push_back(key);
    }
    p_.slices.push_back(std::move(slice));
  }

  // Tilesets are inflated while parsing, unlike cels, because the tiles may be drawn by many cels
  // and frames. The optional 8 bytes lie before the compressed length, so they must be skipped
  // first.
  void ReadTileset(ByteCursor& chunk, const std::string& where) {
    Tileset tileset;
    tileset.id = chunk.U32();
    const std::uint32_t flags = chunk.U32();
    tileset.count = chunk.U32();
    tileset.tileWidth = chunk.U16();
    tileset.tileHeight = chunk.U16();
    chunk.Skip(2 + 14);
    const std::string name = chunk.String();
    if (flags & 1) chunk.Skip(8);
    if (!(flags & 2)) {
      p_.Unsupported("the tileset \"" + name + "\", kept in another file");
    }
    // Decides which tile id the renderer leaves undrawn: 0 when set, otherwise the cel's whole id
    // mask.
    tileset.zeroIsEmpty = (flags & 4) != 0;
    const std::uint32_t compressed = chunk.U32();
    const auto zlib = chunk.Take(compressed);
    const std::uint64_t bytes =
        std::uint64_t{tileset.tileWidth} * tileset.tileHeight * tileset.count * p_.bytesPerPixel;
    if (bytes > kMaxTilesetBytes - tilesetBytes_) {
      p_.Refuse(where + ": tileset \"" + name + "\" is larger than " +
                std::to_string(kMaxTilesetBytes >> 20) + " MB");
    }
    tilesetBytes_ += bytes;
    tileset.pixels.resize(static_cast<std::size_t>(bytes));
    // A tileset without pixels has nothing to inflate, so its stream is not looked at.
    if (bytes != 0 && png::Inflate(zlib, tileset.pixels) != png::Decoded::kDone) {
      p_.Refuse(where + ": the tiles of tileset \"" + name +
                "\" do not inflate to exactly the size of its tiles");
    }
    p_.tilesets.push_back(std::move(tileset));
  }

  // Only Normal blending is drawn: a visible layer or group with another mode is refused.
  // Each translucent group nested in another takes one more canvas while a frame is drawn.
  void CheckDrawnLayers() const {
    // Layers that are not drawn are passed over, so an unsupported blend mode on a hidden layer
    // does not stop the file from loading.
    for (std::size_t i = 0; i < p_.layers.size(); ++i) {
      const Layer& layer = p_.layers[i];
      if (!p_.drawn[i]) continue;
      if (layer.blendMode != 0) {
        p_.Unsupported("the blend mode " + BlendModeName(layer.blendMode) + " of layer \"" +
                       layer.name + "\" (only Normal is drawn)");
      }
      // The count covers the groups around a layer and not the layer itself. A translucent group
      // inside four others passes, but a drawn layer within it has five around it and is refused.
      if (TranslucentGroupsAround(i) > kMaxTranslucentNesting) {
        p_.Unsupported("layer \"" + layer.name + "\" inside more than " +
                       std::to_string(kMaxTranslucentNesting) +
                       " groups below full opacity, one in another,");
      }
    }
  }

  // Layers come after the groups holding them, so one pass settles what depends on the groups.
  void LinkLayers() {
    const std::size_t count = p_.layers.size();
    p_.drawn.assign(count, false);
    p_.children.assign(count + 1, {});
    translucentAround_.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const Layer& layer = p_.layers[i];
      const bool visible = (layer.flags & aseprite::kLayerVisible) != 0;
      const bool reference = (layer.flags & aseprite::kLayerReference) != 0;
      // The top level's parent of -1 lands in children[0], and a layer inside layer 4 in
      // children[5]. Going through the layers in file order keeps each list in the bottom-up order
      // DrawLayers needs.
      p_.children[static_cast<std::size_t>(layer.parent + 1)].push_back(i);
      if (layer.parent < 0) {
        p_.drawn[i] = visible && !reference;
        continue;
      }
      const Layer& group = p_.layers[static_cast<std::size_t>(layer.parent)];
      p_.drawn[i] = visible && !reference && p_.drawn[static_cast<std::size_t>(layer.parent)];
      // Adds the parent's own opacity to what already surrounds the parent. For translucent A
      // holding opaque B holding translucent C holding an image, the counts are 0, 1, 1 and 2.
      // Where the header does not mark layer opacities as valid, they count as full, just as in
      // rendering.
      translucentAround_[i] = translucentAround_[static_cast<std::size_t>(layer.parent)] +
                              (p_.layerOpacityValid && group.opacity < 255 ? 1 : 0);
    }
  }

  int TranslucentGroupsAround(std::size_t index) const { return translucentAround_[index]; }

  // DrawCel looks the tileset up by id and uses the result without testing it, so every tilemap
  // layer must be matched here, hidden ones included.
  void CheckTilemapLayers() const {
    for (const Layer& layer : p_.layers) {
      if (layer.type != LayerType::kTilemap) continue;
      const bool found = std::any_of(p_.tilesets.begin(), p_.tilesets.end(),
                                     [&](const Tileset& t) { return t.id == layer.tileset; });
      if (!found) {
        p_.Refuse("tilemap layer \"" + layer.name + "\" names tileset " +
                  std::to_string(layer.tileset) + ", which does not exist");
      }
    }
  }

  AsepriteFile::Parsed& p_;
  std::vector<int> groups_;  // the open groups, one per child level
  // Set by the first new palette chunk, even one that gives no colours; from then on the old
  // palette chunks count for nothing.
  bool sawNewPalette_ = false;
  std::vector<std::pair<std::uint16_t, std::span<const std::uint8_t>>> oldPalettes_;
  // Decoded size of the tilesets read so far. ReadTileset compares each new one with what is left
  // of kMaxTilesetBytes, which cannot drop below zero because a size is added only after passing
  // that test.
  std::uint64_t tilesetBytes_ = 0;
  std::vector<int> translucentAround_;  // translucent groups holding each layer
};

}  // namespace

void AsepriteFile::Parsed::Refuse(const std::string& reason) const {
  throw BitmapError(name + ": not a valid Aseprite file (" + reason + ")");
}

void AsepriteFile::Parsed::Unsupported(const std::string& what) const {
  throw BitmapError(name + ": " + what + " is not supported");
}

// The length is tested first, as the magic number occupies bytes 4 and 5. This is a quick look
// only: a file that passes can still be refused by the parser.
bool LooksLikeAseprite(std::span<const std::uint8_t> file) {
  return file.size() >= 6 && LoadU16(file.data() + 4) == kFileMagic;
}

// The bytes must be in their final place before the parser runs, since cels keep spans into them,
// and the name must be set because refusals begin with it. If Run throws, no AsepriteFile comes
// into being and the partly filled Parsed is freed.
AsepriteFile::AsepriteFile(std::vector<std::uint8_t> bytes, std::string name)
    : parsed_(std::make_unique<Parsed>()) {
  parsed_->bytes = std::move(bytes);
  parsed_->name = std::move(name);
  Parser(*parsed_).Run();
}

// Defined here, where Parsed is a complete type, because unique_ptr needs that to delete it.
// Moving hands over the pointer and leaves the Parsed where it is, so the cels' spans and
// references from the accessors stay valid; the moved-from file has no Parsed, and its accessors
// must not be called.
AsepriteFile::~AsepriteFile() = default;
AsepriteFile::AsepriteFile(AsepriteFile&&) noexcept = default;
AsepriteFile& AsepriteFile::operator=(AsepriteFile&&) noexcept = default;

const std::string& AsepriteFile::Name() const { return parsed_->name; }
std::uint32_t AsepriteFile::Width() const { return parsed_->width; }
std::uint32_t AsepriteFile::Height() const { return parsed_->height; }
std::uint32_t AsepriteFile::FrameCount() const {
  return static_cast<std::uint32_t>(parsed_->frames.size());
}
const std::vector<AsepriteTag>& AsepriteFile::Tags() const { return parsed_->tags; }
const std::vector<AsepriteSlice>& AsepriteFile::Slices() const { return parsed_->slices; }

}  // namespace orvane
