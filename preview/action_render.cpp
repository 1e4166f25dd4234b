/*
 * Turns the cells of an action's frames into an animated GIF or a sprite sheet. Both paths work
 * out the enlarged size in 64 bits and check it before they allocate pixels or narrow a side. For
 * the GIF, GifFrames fixes the global colour table once, then recolours, enlarges and hands over
 * one frame at a time, so the sink gets the bytes in file order. The sheet is coloured frame by
 * frame and copied into one large RGBA buffer.
 */
#include "preview/action_render.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <string>
#include <utility>

#include "image/gif_writer.h"
#include "image/png_writer.h"
#include "platform/errors.h"

namespace orvane::preview {

namespace {

// Index 0 is free for this because no palette colour is drawn with it: cell 0 means a lost pixel,
// which Indices maps to another slot.
constexpr std::uint8_t kGifTransparent = 0;

void CheckSize(const char* what, std::uint64_t width, std::uint64_t height,
               std::uint64_t sideLimit) {
  if (width * height > kMaxPicturePixels || width > sideLimit || height > sideLimit) {
    throw Error(std::string(what) + " would be " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels (at most " + std::to_string(kMaxPicturePixels) +
                " pixels, " + std::to_string(sideLimit) + " a side)");
  }
}

// The GIF's screen, checked.
std::pair<std::uint64_t, std::uint64_t> GifScreen(const ActionPreview& action,
                                                  const RenderOptions& options) {
  const std::uint64_t width =
      std::uint64_t{action.CanvasWidth()} * static_cast<std::uint64_t>(options.scale);
  const std::uint64_t height =
      std::uint64_t{action.CanvasHeight()} * static_cast<std::uint64_t>(options.scale);
  // GIF stores its sides in 16 bits. The casts to uint16_t in WriteActionGif and Blank rely on
  // this limit.
  CheckSize("a GIF frame", width, height, 65535);
  return {width, height};
}

GifColor ToGif(const Rgba& color) { return {color.red, color.green, color.blue}; }

// `indices` (width x height) with each pixel a scale x scale square.
std::vector<std::uint8_t> Enlarge(const std::vector<std::uint8_t>& indices, std::uint32_t width,
                                  std::uint32_t height, int scale) {
  if (scale == 1) return indices;
  const auto s = static_cast<std::size_t>(scale);
  const std::size_t rowSize = std::size_t{width} * s;
  std::vector<std::uint8_t> out(rowSize * height * s);
  auto at = out.begin();
  for (std::uint32_t y = 0; y < height; ++y) {
    // Marks the start of the enlarged line so that it can be repeated. With width 3 and scale 2,
    // each line holds 6 indices and is written twice.
    const auto first = at;
    for (std::uint32_t x = 0; x < width; ++x)
      at = std::fill_n(at, s, indices[std::size_t{y} * width + x]);
    for (std::size_t copy = 1; copy < s; ++copy)
      at = std::copy(first, first + static_cast<std::ptrdiff_t>(rowSize), at);
  }
  return out;
}

// Builds the GIF images of one action.
class GifFrames {
 public:
  GifFrames(const ActionPreview& action, const RenderOptions& options)
      : action_(action), options_(options), colors_(action.CellColors()) {
    const int used = action.EntriesUsed();
    for (int i = 0; i < used; ++i) global_.push_back(ToGif(colors_[static_cast<std::size_t>(i)]));
    // CellColors gives entry 0 as magenta, but here it is the transparent index, so its colour is
    // cleared. This needs at least one used entry.
    global_[0] = {};
    // With 40 entries used, the table holds 0..39 and magenta becomes entry 40. With all 256 used
    // there is no room, and Add looks for a slot frame by frame.
    if (action.LostPixels() > 0 && used < 256) {
      sharedMagenta_ = static_cast<std::uint8_t>(used);
      global_.push_back(ToGif(kLostColor));
    }
    // A GIF colour table has at least two entries, so a lone transparent one is padded.
    if (global_.size() < 2) global_.push_back({});
  }

  const std::vector<GifColor>& Global() const { return global_; }

  void Add(std::size_t k, GifWriter& writer) const {
    const CellPicture cells = action_.Cells(k);
    std::bitset<256> used;
    // Records which indices this frame draws, lost pixels included as 0. The choice between the
    // three encodings below rests on it.
    for (const std::uint16_t cell : cells.cells) {
      if (cell != kNoPixel) used[cell] = true;
    }
    GifImage image = Blank(cells);
    if (!used[kLostPixel]) {
      image.indices = Indices(cells, 0);
      return Append(image, cells, writer);
    }
    std::optional<std::uint8_t> magenta = sharedMagenta_;
    if (!magenta) magenta = FreeSlot(used);
    if (magenta) {
      // Only the local table is altered, since other frames may draw with the slot that this one
      // leaves free. When the palette is full the copy has 256 entries, so each slot FreeSlot can
      // return lies inside it.
      if (!sharedMagenta_) {
        image.localColors = global_;
        image.localColors[*magenta] = ToGif(kLostColor);
      }
      image.indices = Indices(cells, *magenta);
      return Append(image, cells, writer);
    }
    // All 255 colours and lost pixels in one frame: colours first, then magenta over them.
    image.indices = Indices(cells, kGifTransparent);
    // This image has to stay on the screen without a wait, because the next one draws nothing but
    // the lost pixels and is transparent elsewhere.
    image.disposal = GifDisposal::kNone;
    image.delayCentiseconds = 0;
    Append(image, cells, writer);
    // Blank gives the second image the full canvas, the real delay and the background disposal, so
    // clearing it clears the colours beneath as well.
    GifImage lost = Blank(cells);
    lost.localColors = {GifColor{}, ToGif(kLostColor)};
    lost.indices.resize(cells.cells.size());
    for (std::size_t i = 0; i < cells.cells.size(); ++i) {
      lost.indices[i] = cells.cells[i] == kLostPixel ? 1 : kGifTransparent;
    }
    Append(lost, cells, writer);
  }

 private:
  GifImage Blank(const CellPicture& cells) const {
    GifImage image;
    image.width =
        static_cast<std::uint16_t>(cells.width * static_cast<std::uint32_t>(options_.scale));
    image.height =
        static_cast<std::uint16_t>(cells.height * static_cast<std::uint32_t>(options_.scale));
    image.transparent = kGifTransparent;
    // Rounds to the nearest hundredth of a second: 104 ms gives 10 and 105 ms gives 11. The
    // largest allowed delay gives 65535, which still fits.
    image.delayCentiseconds = static_cast<std::uint16_t>((options_.delayMilliseconds + 5) / 10);
    image.disposal = GifDisposal::kRestoreBackground;
    return image;
  }

  // An index 1..255 that the frame does not use.
  static std::optional<std::uint8_t> FreeSlot(const std::bitset<256>& used) {
    // Starts at 1 because index 0 is the transparent one.
    for (int i = 1; i < 256; ++i) {
      if (!used[static_cast<std::size_t>(i)]) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
  }

  // Maps cells to GIF indices one to one, before enlarging. Passing 0 as `magenta` makes lost
  // pixels transparent, which the first image of a pair needs.
  static std::vector<std::uint8_t> Indices(const CellPicture& cells, std::uint8_t magenta) {
    std::vector<std::uint8_t> indices(cells.cells.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::uint16_t cell = cells.cells[i];
      indices[i] = cell == kNoPixel     ? kGifTransparent
                   : cell == kLostPixel ? magenta
                                        : static_cast<std::uint8_t>(cell);
    }
    return indices;
  }

  // Blank has already set the enlarged width and height, so the indices, still one per cell, must
  // be enlarged before the writer sees them.
  void Append(GifImage& image, const CellPicture& cells, GifWriter& writer) const {
    image.indices = Enlarge(image.indices, cells.width, cells.height, options_.scale);
    writer.Add(image);
  }

  const ActionPreview& action_;
  const RenderOptions& options_;
  std::array<Rgba, 257> colors_;
  std::vector<GifColor> global_;
  // Empty when the action has no lost pixels or its palette is full.
  std::optional<std::uint8_t> sharedMagenta_;
};

}  // namespace

void CheckGifSize(const ActionPreview& action, const RenderOptions& options) {
  GifScreen(action, options);
}

void CheckSheetSize(const ActionPreview& action, int scale) {
  const auto s = static_cast<std::uint64_t>(scale);
  const std::uint64_t frames = action.FrameCount();
  const std::uint64_t columns = std::min<std::uint64_t>(frames, kSheetColumns);
  // Rounds up, so 20 frames take 16 columns and 2 rows. The side limit passed below equals the
  // pixel limit, so in a sheet with frames only the area decides.
  const std::uint64_t rows = (frames + kSheetColumns - 1) / kSheetColumns;
  CheckSize("the sheet", columns * action.CanvasWidth() * s, rows * action.CanvasHeight() * s,
            kMaxPicturePixels);
}

void WriteActionGif(const ActionPreview& action, const RenderOptions& options,
                    const ByteSink& sink) {
  // Comes first so that a GIF that is too large throws before the sink is called, and so that the
  // sides fit the 16-bit casts below.
  const auto [width, height] = GifScreen(action, options);
  const GifFrames frames(action, options);
  GifWriter writer(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                   frames.Global());
  for (std::size_t k = 0; k < action.FrameCount(); ++k) {
    frames.Add(k, writer);
    sink(writer.TakeBytes());
  }
  sink(writer.Finish());
}

std::vector<std::uint8_t> ActionGif(const ActionPreview& action, const RenderOptions& options) {
  std::vector<std::uint8_t> file;
  WriteActionGif(action, options, [&](std::span<const std::uint8_t> bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  });
  return file;
}

RgbaPicture ActionSheet(const ActionPreview& action, int scale) {
  const auto s = static_cast<std::uint64_t>(scale);
  const std::uint64_t frames = action.FrameCount();
  const std::uint64_t columns = std::min<std::uint64_t>(frames, kSheetColumns);
  const std::uint64_t cellWidth = action.CanvasWidth() * s;
  const std::uint64_t cellHeight = action.CanvasHeight() * s;
  const std::uint64_t rows = (frames + kSheetColumns - 1) / kSheetColumns;
  // Has to precede the casts to 32 bits and the allocation below.
  CheckSheetSize(action, scale);

  RgbaPicture sheet;
  sheet.width = static_cast<std::uint32_t>(columns * cellWidth);
  sheet.height = static_cast<std::uint32_t>(rows * cellHeight);
  // Zero bytes are transparent pixels, so the places after the last frame in an unfilled row stay
  // transparent.
  sheet.rgba.assign(std::size_t{sheet.width} * sheet.height * 4, 0);
  const std::array<Rgba, 257> colors = action.CellColors();
  const std::size_t sheetRow = std::size_t{sheet.width} * 4;
  const std::size_t cellRow = static_cast<std::size_t>(cellWidth) * 4;
  for (std::size_t k = 0; k < frames; ++k) {
    const RgbaPicture cell = Color(action.Cells(k), colors, scale);
    // `left` counts bytes but `top` counts pixel rows. Frame 18 goes to column 2 of row 1: left is
    // 2 * cellRow and top is cellHeight.
    const std::size_t left = (k % kSheetColumns) * cellRow;
    const std::size_t top = (k / kSheetColumns) * static_cast<std::size_t>(cellHeight);
    for (std::size_t y = 0; y < cell.height; ++y) {
      std::copy_n(cell.rgba.data() + y * cellRow, cellRow,
                  sheet.rgba.data() + (top + y) * sheetRow + left);
    }
  }
  return sheet;
}

std::vector<std::uint8_t> ActionSheetPng(const ActionPreview& action, int scale) {
  const RgbaPicture sheet = ActionSheet(action, scale);
  return EncodePngRgba(sheet.width, sheet.height, sheet.rgba);
}

}  // namespace orvane::preview
