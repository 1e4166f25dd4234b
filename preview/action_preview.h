#pragma once
// One action of a VD file as pictures: its frames placed on one canvas so that their centres
// coincide, its palette, and the pixels whose colour found no palette slot.
//
// A run's pixels are stored with their offsets from the frame's centre (x - centerX and
// row - centerY - height): pixel i of a run with offsets (dx, dy) lands on the canvas at
// anchor + (dx + i, dy). The canvas is the smallest box that holds every drawn pixel of every
// frame of the action (background margins are left out; 1 x 1 when nothing is drawn), so the
// anchor is the same canvas position for every frame.
//
// Cells: 0 is a pixel stored as index 0 (its colour found no palette slot: "lost"), 1..255 a
// palette index, kNoPixel where no run draws (transparent).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/palette.h"
#include "conversion/vd_reader.h"

namespace orvane::preview {

inline constexpr std::uint16_t kNoPixel = 256;
inline constexpr std::uint16_t kLostPixel = 0;

// A picture of cells (above), row-major, top row first.
struct CellPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> cells;
  std::uint16_t At(std::uint32_t x, std::uint32_t y) const {
    return cells[std::size_t{y} * width + x];
  }
};

// 8-bit RGBA pixels, row-major, top row first (4 bytes a pixel).
struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kLostColor{255, 0, 255, 255};  // magenta
inline constexpr Rgba kTransparent{0, 0, 0, 0};

// What one frame holds, as stored.
struct FrameFacts {
  std::int16_t centerX = 0;  // as stored (low 16 bits)
  std::int16_t centerY = 0;
  std::uint16_t width = 0;  // the frame's rectangle, background included
  std::uint16_t height = 0;
  std::size_t runs = 0;
  std::uint64_t drawnPixels = 0;  // lost pixels included
  std::uint64_t lostPixels = 0;
};

class ActionPreview {
 public:
  // REQUIRES: `action` is one of `file`'s actions; both outlive this object (it keeps
  // references to them).
  ActionPreview(const VdFile& file, const VdAction& action);

  int Number() const { return action_->action; }
  const std::array<Color555, 256>& Palette() const { return action_->palette; }
  int EntriesUsed() const { return action_->entriesUsed; }
  std::size_t FrameCount() const { return action_->frames.size(); }
  const FrameFacts& Frame(std::size_t k) const { return facts_[k]; }
  std::uint64_t LostPixels() const { return action_->indexZeroPixels; }

  std::uint32_t CanvasWidth() const { return canvasWidth_; }
  std::uint32_t CanvasHeight() const { return canvasHeight_; }
  // Where every frame's centre lies on the canvas (it may lie outside it).
  std::int32_t AnchorX() const { return anchorX_; }
  std::int32_t AnchorY() const { return anchorY_; }

  // Frame k on the canvas. REQUIRES: k < FrameCount().
  CellPicture Cells(std::size_t k) const;
  // The colour of every cell value: 0 magenta, 1..255 the palette widened to 8 bits per channel
  // ((v << 3) | (v >> 2), opaque), kNoPixel transparent.
  std::array<Rgba, 257> CellColors() const;
  // Frame k on the canvas in colour. REQUIRES: k < FrameCount().
  RgbaPicture Picture(std::size_t k) const;

 private:
  const VdFile* file_;
  const VdAction* action_;
  std::vector<FrameFacts> facts_;
  std::uint32_t canvasWidth_ = 1;
  std::uint32_t canvasHeight_ = 1;
  std::int32_t anchorX_ = 0;
  std::int32_t anchorY_ = 0;
};

// `cells` in the colours `colours` gives them, each cell as a scale x scale square.
// REQUIRES: scale >= 1.
RgbaPicture Color(const CellPicture& cells, const std::array<Rgba, 257>& colors, int scale = 1);

}  // namespace orvane::preview
