#pragma once
// Reading Aseprite files (.aseprite, .ase): the header and the index of frames and chunks are
// parsed and checked once; each frame is then composited on request, as Aseprite shows it.
//
// The file as read (little-endian):
//   header (128 bytes) := u32 file size | u16 0xA5E0 | u16 frames | u16 width | u16 height
//                         | u16 depth (32 RGBA, 16 greyscale, 8 indexed) | u32 flags
//                         | ... | u8 transparent index (at 28) | ... | u16 colours (at 32) | ...
//   frame := u32 bytes | u16 0xF1FA | u16 old chunk count | u16 duration | 2 bytes
//            | u32 chunk count (0: the old count) | chunks
//   chunk := u32 size (with these 6 bytes) | u16 type | data
// The chunks read: layer 0x2004, cel 0x2005, tags 0x2018, palette 0x2019 (and the old 0x0004
// and 0x0011 when there is none), slice 0x2022, tileset 0x2023; the others are skipped.
//
// What a frame shows: the visible layers (a hidden group hides its children; reference layers
// are not drawn) from the bottom up, each cel drawn with Aseprite's Normal blending at the cel's
// opacity times its layer's; a group below full opacity is composed on a canvas of its own
// first, then drawn at its opacity; linked cels show the cel they link to;
// tilemap cels show tiles of their layer's tileset; the background layer is opaque; in indexed
// files the transparent index is transparent except on the background layer. Other blend modes,
// cel z-indexes, flipped or rotated tiles and tilesets kept in other files are refused.
//
// Memory: the file's bytes, the decoded tilesets (at most kMaxTilesetBytes), and while a frame is
// rendered, its picture, one cel (a cel is never larger than the canvas) and a canvas for each
// translucent group being composed.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/bitmap.h"

namespace orvane {

// The largest canvas taken, in pixels (as for BMP and PNG pictures).
inline constexpr std::uint64_t kMaxAsepritePixels = std::uint64_t{1} << 28;
// The most bytes all decoded tilesets of one file may take.
inline constexpr std::uint64_t kMaxTilesetBytes = std::uint64_t{16} << 20;

enum class AsepriteDirection : std::uint8_t {
  kForward = 0,
  kReverse = 1,
  kPingPong = 2,
  kPingPongReverse = 3,
};

struct AsepriteTag {
  std::uint16_t from = 0;  // first frame; from <= to < the file's frame count
  std::uint16_t to = 0;
  AsepriteDirection direction = AsepriteDirection::kForward;
  std::string name;
};

struct AsepritePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const AsepritePoint&) const = default;
};

struct AsepriteSliceKey {
  std::uint32_t frame = 0;  // the key holds from this frame on, until the next key
  AsepritePoint origin;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<AsepritePoint> pivot = {};  // relative to the origin
};

struct AsepriteSlice {
  std::string name;
  std::vector<AsepriteSliceKey> keys;  // in file order
};

// True when `file` begins like an Aseprite file (its magic number at byte 4).
bool LooksLikeAseprite(std::span<const std::uint8_t> file);

class AsepriteFile {
 public:
  // Parses and checks the whole index of `bytes`; `name` (the file's full path) begins every
  // message. Throws BitmapError "<name>: not a valid Aseprite file (<reason>)" for a file that
  // breaks the format (bad magic, a frame or chunk beyond the file, a cel larger than the
  // canvas, a zlib stream that inflates to more or less than its cel needs...), and
  // "<name>: <what> is not supported (...)" for what this reader refuses to guess.
  AsepriteFile(std::vector<std::uint8_t> bytes, std::string name);
  ~AsepriteFile();
  AsepriteFile(AsepriteFile&&) noexcept;
  AsepriteFile& operator=(AsepriteFile&&) noexcept;

  const std::string& Name() const;
  std::uint32_t Width() const;
  std::uint32_t Height() const;
  std::uint32_t FrameCount() const;
  const std::vector<AsepriteTag>& Tags() const;
  const std::vector<AsepriteSlice>& Slices() const;

  // Composites frame `frame` into `out` (its buffer is reused), then applies the rule of PNG
  // frames: a pixel with alpha below 128 is background (0), any other keeps its colour,
  // packed 0x00BBGGRR. Throws BitmapError naming the file for a cel that cannot be decoded.
  // REQUIRES: frame < FrameCount().
  void RenderFrame(std::uint32_t frame, Bitmap& out) const;

  struct Parsed;

 private:
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace orvane
