/*
 * Places the runs of all frames of an action on one shared canvas and turns a frame into cells or
 * colours. The constructor passes over every run once, to find the box around them all and to
 * count drawn and lost pixels. Cells repeats the placement with the anchor from that pass added,
 * so both must go through PlaceOf: a second rule for offsets would put writes outside the buffer.
 * Picture chains Cells, CellColors and Color.
 */
#include "preview/action_preview.h"

#include <algorithm>
#include <limits>

#include "conversion/vd_extract.h"

namespace orvane::preview {

namespace {

// A run's place relative to its frame's centre. The reader found the run's row and column such
// that each offset, taken modulo 65536, lies within -1024..1023: that value is the offset.
struct RunPlace {
  int dx;
  int dy;
};

// Adding 65536 before the second remainder handles negative input, since a C++ remainder takes the
// sign of its dividend: 65530 gives -6 and -65530 gives 6.
int Wrap16(std::int64_t value) {
  std::int64_t m = ((value % 65536) + 65536) % 65536;
  if (m >= 32768) m -= 65536;
  return static_cast<int>(m);
}

RunPlace PlaceOf(const VdFrame& frame, const VdRun& run) {
  return {Wrap16(std::int64_t{run.column} - frame.centerX),
          Wrap16(std::int64_t{run.row} - frame.centerY - frame.height)};
}

}  // namespace

ActionPreview::ActionPreview(const VdFile& file, const VdAction& action)
    : file_(&file), action_(&action) {
  int left = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();   // one past the rightmost drawn pixel
  int bottom = std::numeric_limits<int>::min();  // one past the lowest drawn pixel
  facts_.reserve(action.frames.size());
  for (const VdFrame& frame : action.frames) {
    FrameFacts facts{frame.centerX, frame.centerY, frame.width, frame.height, frame.runs.size()};
    for (const VdRun& run : frame.runs) {
      const RunPlace place = PlaceOf(frame, run);
      left = std::min(left, place.dx);
      right = std::max(right, place.dx + run.length);
      top = std::min(top, place.dy);
      bottom = std::max(bottom, place.dy + 1);
      facts.drawnPixels += static_cast<std::uint64_t>(run.length);
      for (const std::uint8_t index : file.Indices(run)) facts.lostPixels += index == 0 ? 1 : 0;
    }
    facts_.push_back(facts);
  }
  if (right == std::numeric_limits<int>::min()) return;  // nothing drawn: 1 x 1, anchor (0, 0)
  // A single run at dx -3 with length 5 gives left -3, right 2, width 5 and anchor 3.
  canvasWidth_ = static_cast<std::uint32_t>(right - left);
  canvasHeight_ = static_cast<std::uint32_t>(bottom - top);
  anchorX_ = -left;
  anchorY_ = -top;
}

CellPicture ActionPreview::Cells(std::size_t k) const {
  const VdFrame& frame = action_->frames[k];
  CellPicture picture;
  picture.width = canvasWidth_;
  picture.height = canvasHeight_;
  picture.cells.assign(std::size_t{canvasWidth_} * canvasHeight_, kNoPixel);
  for (const VdRun& run : frame.runs) {
    const RunPlace place = PlaceOf(frame, run);
    // Neither sum can be negative, because the anchor is the negated smallest offset over all
    // frames, this one included.
    const auto x = static_cast<std::size_t>(anchorX_ + place.dx);
    const auto y = static_cast<std::size_t>(anchorY_ + place.dy);
    std::uint16_t* out = picture.cells.data() + y * canvasWidth_ + x;
    // Index 0 is copied as it is and so becomes kLostPixel. Where runs overlap, the later one
    // wins.
    for (const std::uint8_t index : file_->Indices(run)) *out++ = index;
  }
  return picture;
}

std::array<Rgba, 257> ActionPreview::CellColors() const {
  std::array<Rgba, 257> colors{};
  colors[kLostPixel] = kLostColor;
  // Palette entry 0 is skipped, as cell 0 stands for a lost pixel. The widened colour holds red in
  // its lowest byte.
  for (std::size_t i = 1; i < 256; ++i) {
    const std::uint32_t c = WidenColor555(action_->palette[i]);
    colors[i] = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                 static_cast<std::uint8_t>((c >> 16) & 0xFF), 255};
  }
  colors[kNoPixel] = kTransparent;
  return colors;
}

RgbaPicture ActionPreview::Picture(std::size_t k) const { return Color(Cells(k), CellColors()); }

RgbaPicture Color(const CellPicture& cells, const std::array<Rgba, 257>& colors, int scale) {
  const auto s = static_cast<std::size_t>(scale);
  RgbaPicture picture;
  picture.width = cells.width * static_cast<std::uint32_t>(scale);
  picture.height = cells.height * static_cast<std::uint32_t>(scale);
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  std::uint8_t* out = picture.rgba.data();
  const std::size_t rowBytes = std::size_t{picture.width} * 4;
  for (std::uint32_t y = 0; y < cells.height; ++y) {
    std::uint8_t* first = out;
    for (std::uint32_t x = 0; x < cells.width; ++x) {
      const Rgba c = colors[cells.At(x, y)];
      for (std::size_t i = 0; i < s; ++i) {
        *out++ = c.red;
        *out++ = c.green;
        *out++ = c.blue;
        *out++ = c.alpha;
      }
    }
    // The first enlarged line was written pixel by pixel; the other s - 1 are copies of it, none
    // at scale 1.
    for (std::size_t copy = 1; copy < s; ++copy) {
      std::copy(first, first + rowBytes, out);
      out += rowBytes;
    }
  }
  return picture;
}

}  // namespace orvane::preview
