/*
 * Holds the viewer's state and does its work without a window: it loads a VD file or source
 * folder, composes the picture as RGBA pixels, plays and steps frames, edits centres with undo,
 * exports and saves. Load fills the animation, the rows and the centre list that the other methods
 * read. Centre edits go through SetCenter or SameCenterForAction into undo steps; the loaded
 * pictures stay as converted, and Shift moves them by the difference until the next load. The
 * window polls CheckSource for changes on disk and collects a started export with FinishExport.
 */
#include "ui/core/viewer_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "conversion/convert.h"
#include "platform/errors.h"
#include "ui/core/form_design.h"
#include "preview/action_render.h"
#include "ui/core/edited_centre_files.h"

namespace orvane::viewer {

namespace {

// Edited centres can lie anywhere; the picture grows by at most this much on each side.
constexpr int kMaxMargin = 2048;
constexpr int kCheckerSquare = 8;  // screen pixels
constexpr preview::Rgba kMarkerColor{255, 0, 0, 255};
constexpr preview::Rgba kPastTint{255, 0, 0, 255};
constexpr preview::Rgba kFutureTint{0, 0, 255, 255};

// `x` and `y` count screen pixels of the whole picture, not of a part, so that parts composed
// separately fit together. The checkerboard has its light square at (0, 0); (8, 0) lies in the
// next square, where 1 + 0 is odd, and is dark.
preview::Rgba BackgroundAt(Background background, std::uint32_t x, std::uint32_t y) {
  switch (background) {
    case Background::kWhite:
      return {255, 255, 255, 255};
    case Background::kBlack:
      return {0, 0, 0, 255};
    case Background::kMagenta:
      return {255, 0, 255, 255};
    case Background::kCheckerboard:
      break;
  }
  const bool light = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0;
  const std::uint8_t v = light ? 204 : 153;
  return {v, v, v, 255};
}

// Alpha 255 gives `over` and 0 gives `under`; the division rounds down. Tinting a channel of 200
// towards 0 with alpha 128 gives 200 * 127 / 255 = 99.
std::uint8_t Blend(std::uint8_t over, std::uint8_t under, int alpha) {
  return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha)) / 255);
}

// `colours` halfway to `tint` (the onion skin's frames before and after).
std::array<preview::Rgba, 257> Tinted(const std::array<preview::Rgba, 257>& colors,
                                      preview::Rgba tint) {
  std::array<preview::Rgba, 257> tinted = colors;
  for (preview::Rgba& c : tinted) {
    c.red = Blend(tint.red, c.red, 128);
    c.green = Blend(tint.green, c.green, 128);
    c.blue = Blend(tint.blue, c.blue, 128);
  }
  return tinted;
}

// Paints the drawn cells of `cells`, zoomed by `zoom` and placed at canvas offset (left, top),
// onto `out`, the part of the whole picture whose top left corner is `origin`, with `alpha`
// (255: opaque). Only cells in the part are painted; each one's first row is painted, then copied
// to the rows below it.
void PaintCells(const preview::CellPicture& cells, const std::array<preview::Rgba, 257>& colors,
                int left, int top, int zoom, int alpha, PictureRect origin,
                preview::RgbaPicture& out) {
  const std::int64_t z = zoom;
  const std::size_t rowBytes = std::size_t{out.width} * 4;
  // The cells that reach into the part.
  const auto firstCell = [&](std::int64_t start, int offset) {
    // A low estimate of the first cell, by up to a cell or so; the clipping in the loops drops
    // what lies outside. With start 100, zoom 8 and offset 3 it gives 12 - 3 - 1 = 8. Cell 8
    // covers pixels 88 to 95 and is skipped, cell 9 covers 96 to 103 and is the first one painted.
    return std::max<std::int64_t>(0, start / z - offset - 1);
  };
  const std::int64_t x0 = firstCell(origin.left, left);
  const std::int64_t y0 = firstCell(origin.top, top);
  // One past the last cell that can reach into the part. With the right edge at 100, zoom 8 and
  // offset 3 this is 12 - 3 + 1 = 10, so cell 9, which covers 96 to 103, is still painted and cut
  // at the edge.
  const std::int64_t x1 =
      std::min<std::int64_t>(cells.width, (origin.left + out.width) / z - left + 1);
  const std::int64_t y1 =
      std::min<std::int64_t>(cells.height, (origin.top + out.height) / z - top + 1);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::int64_t py = (top + y) * z - origin.top;
    const std::int64_t rowFrom = std::max<std::int64_t>(py, 0);
    const std::int64_t rowTo = std::min<std::int64_t>(py + z, out.height);
    if (rowFrom >= rowTo) continue;
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::uint16_t cell =
          cells.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      // An undrawn cell leaves what is already there: the background or the ghosts painted
      // earlier.
      if (cell == preview::kNoPixel) continue;
      const std::int64_t px = (left + x) * z - origin.left;
      const std::int64_t from = std::max<std::int64_t>(px, 0);
      const std::int64_t to = std::min<std::int64_t>(px + z, out.width);
      if (from >= to) continue;
      const preview::Rgba c = colors[cell];
      const std::size_t bytes = static_cast<std::size_t>(to - from) * 4;
      std::uint8_t* first = out.rgba.data() + static_cast<std::size_t>(rowFrom) * rowBytes +
                            static_cast<std::size_t>(from) * 4;
      // A faint cell lies over few colours (a checker square or two, the ghosts below): each
      // is blended once, and its pixels that repeat the one before take the same result.
      std::uint8_t under[4] = {};
      std::uint8_t blended[4] = {};
      // Needed besides `under`, which starts as four zero bytes: a first pixel that held the same
      // bytes would otherwise take a result not yet worked out.
      bool known = false;
      for (std::int64_t row = rowFrom; row < rowTo; ++row) {
        std::uint8_t* p = first + static_cast<std::size_t>(row - rowFrom) * rowBytes;
        // Only an opaque cell may copy its first row. A faint one depends on the pixels below it,
        // which can differ from row to row.
        if (alpha == 255 && row > rowFrom) {
          std::memcpy(p, first, bytes);
          continue;
        }
        for (std::int64_t dx = from; dx < to; ++dx, p += 4) {
          if (!known || std::memcmp(p, under, 4) != 0) {
            std::memcpy(under, p, 4);
            blended[0] = Blend(c.red, p[0], alpha);
            blended[1] = Blend(c.green, p[1], alpha);
            blended[2] = Blend(c.blue, p[2], alpha);
            blended[3] = 255;
            known = true;
          }
          std::memcpy(p, blended, 4);
        }
      }
    }
  }
}

// The centre marker's lines through `center` (whole-picture pixels) on the part at `origin`.
void PaintMarker(std::pair<int, int> center, PictureRect origin, preview::RgbaPicture& out) {
  // Drops points outside the part, so the two lines can be drawn without clipping. When the centre
  // lies beyond the part, one line or both simply do not appear.
  const auto put = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= out.width || y >= out.height) return;
    std::uint8_t* p = out.rgba.data() + (y * out.width + x) * 4;
    p[0] = kMarkerColor.red;
    p[1] = kMarkerColor.green;
    p[2] = kMarkerColor.blue;
    p[3] = 255;
  };
  const std::int64_t column = center.first - origin.left;
  const std::int64_t row = center.second - origin.top;
  for (std::int64_t x = 0; x < out.width; ++x) put(x, row);
  for (std::int64_t y = 0; y < out.height; ++y) put(column, y);
}

std::string FileName(const std::filesystem::path& path) { return PathToUtf8(path.filename()); }

// The reduction reported for `action`, or null when its colours were not reduced.
const ReducedActionReport* ReductionOf(const LoadReport& report, int action) {
  for (const ReducedActionReport& reduced : report.reducedActions) {
    if (reduced.action == action) return &reduced;
  }
  return nullptr;
}

// A reduced action shows its colours before and after, as in "Action 4: 10 frames, 300 -> 255
// colours", and returns there, without the lost pixels.
std::string RowText(const ActionRow& row) {
  std::string text = "Action " + std::to_string(row.number) + ": " + std::to_string(row.frames) +
                     (row.frames == 1 ? " frame, " : " frames, ");
  if (row.colorsBefore > 0) {
    return text + std::to_string(row.colorsBefore) + " -> " + std::to_string(row.colors) +
           " colours";
  }
  text += std::to_string(row.colors) + (row.colors == 1 ? " colour" : " colours");
  if (row.lostPixels > 0) text += ", " + std::to_string(row.lostPixels) + " lost pixels";
  return text;
}

}  // namespace

SpinRange RangeOf(design::ViewerControlId id) {
  switch (id) {
    case design::ViewerControlId::kDelaySpin:
      return {kMinDelay, kMaxDelay};
    case design::ViewerControlId::kZoomSpin:
      return {kMinZoom, kMaxZoom};
    case design::ViewerControlId::kOnionFramesSpin:
      return {kMinOnionFrames, kMaxOnionFrames};
    case design::ViewerControlId::kOnionOpacitySpin:
      return {kMinOnionOpacity, kMaxOnionOpacity};
    default:
      // Any other id gets the centre's range, which is meant for the two centre spin boxes; a new
      // spin box needs its own case above.
      return {kMinCenter, kMaxCenter};
  }
}

// What Load throws leaves the constructor, so a viewer exists only on a source that could be read.
ViewerModel::ViewerModel(ViewerSource source, Files& files)
    : source_(std::move(source)), files_(files) {
  Load();
  if (!rows_.empty()) selectedRow_ = 0;
}

// Reads the animation, centres and problems into locals before replacing members, so a failure in
// reading them leaves the animation shown as it was. Reload and SetReduceColors rely on this when
// they catch the error and go on. `keepEdits` asks to keep the edited centres and their undo
// steps.
void ViewerModel::Load(bool keepEdits) {
  std::shared_ptr<const preview::AnimationPreview> animation;
  std::unique_ptr<CenterListDocument> centers;
  std::map<FrameKey, Center> loaded;
  // A whole-animation file has no list of its own to edit, nor a folder's problems.
  const bool wholeFile = source_.folder && files_.IsFile(PathFromUtf8(source_.folder->Directory()));
  if (source_.vdFile) {
    animation = std::make_shared<const preview::AnimationPreview>(
        preview::AnimationPreview::OpenVdFile(*source_.vdFile, files_));
  } else {
    // The list first: a conversion read at the same moment takes the same centres.
    if (!wholeFile) {
      centers = std::make_unique<CenterListDocument>(ReadCenterList(files_, *source_.folder));
    }
    animation = std::make_shared<const preview::AnimationPreview>(
        preview::AnimationPreview::LoadSourceFolder(*source_.folder, source_.type, {}, files_,
                                                    options_));
    for (const preview::ActionPreview& action : animation->Actions()) {
      for (std::size_t k = 0; k < action.FrameCount(); ++k) {
        const int frame = static_cast<int>(k);
        const auto found = centers ? centers->Find(action.Number(), frame) : std::nullopt;
        // Remembers the centre each frame was converted with, the default one when the list has no
        // entry. Shift later measures the edits against these.
        loaded[{action.Number(), frame}] = found ? found->center : Center{};
      }
    }
  }
  std::vector<SourceProblem> problems;
  FixedCenters fixed;
  if (source_.folder) {
    if (!wholeFile) problems = FindSourceProblems(*source_.folder, source_.type, files_);
    fixed = FindFixedCenters(*source_.folder, source_.type, files_);
  }
  animation_ = std::move(animation);
  problems_ = std::move(problems);
  fixedCenters_ = std::move(fixed);
  // The list's bytes as this conversion saw them. They stay the same through edits and saves,
  // which tells ExportRequestFor whether the loaded pictures are out of date.
  convertedCenters_ = centers ? centers->Bytes() : std::vector<std::uint8_t>{};
  // The edits survive only if the list on disk is still the one they started from. Then the newly
  // read list is dropped and centers_, undo_ and redo_ stay; otherwise the new list takes over and
  // the steps, which belong to the old one, are cleared.
  const bool keep = keepEdits && centers_ && centers && centers->Bytes() == savedCenters_;
  if (!keep) {
    if (centers) savedCenters_ = centers->Bytes();
    centers_ = std::move(centers);
    undo_.clear();
    redo_.clear();
  }
  loadedCenters_ = std::move(loaded);
  stamps_ = SourceStamps();
  BuildRows();
}

void ViewerModel::BuildRows() {
  rows_.clear();
  for (const preview::ActionPreview& action : animation_->Actions()) {
    ActionRow row;
    row.number = action.Number();
    row.frames = action.FrameCount();
    // Entry 0 is not counted as a colour, just as PaletteStrip leaves it out: 17 entries used are
    // 16 colours.
    row.colors = action.EntriesUsed() - 1;
    row.lostPixels = action.LostPixels();
    if (const ReducedActionReport* reduced = ReductionOf(animation_->Report(), row.number)) {
      row.colorsBefore = reduced->colorsBefore;
    }
    row.text = RowText(row);
    rows_.push_back(std::move(row));
  }
}

std::string ViewerModel::Title() const {
  const std::string name = source_.vdFile
                               ? FileName(*source_.vdFile)
                               : source_.folder->Directory() + " (" + source_.type.name + ")";
  return "Orvane viewer - " + name + (Unsaved() ? " *" : "");
}

// The rows are built in the order of Actions(), so a row's index is also the action's index. The
// pointer leads into animation_ and must not be kept across a Load.
const preview::ActionPreview* ViewerModel::Selected() const {
  if (selectedRow_ < 0) return nullptr;
  return &animation_->Actions()[static_cast<std::size_t>(selectedRow_)];
}

void ViewerModel::SelectRow(int row) {
  // Choosing the row already selected changes nothing, so the frame shown and the playing state
  // stay.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || row == selectedRow_) return;
  selectedRow_ = row;
  frame_ = 0;
  playing_ = playing_ && FrameCount() > 1;
}

bool ViewerModel::SelectAction(int number) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].number != number) continue;
    SelectRow(static_cast<int>(i));
    return true;
  }
  return false;
}

std::size_t ViewerModel::FrameCount() const {
  const preview::ActionPreview* action = Selected();
  return action ? action->FrameCount() : 0;
}

void ViewerModel::StepForward() {
  if (FrameCount() > 0) frame_ = (frame_ + 1) % FrameCount();
}

void ViewerModel::StepBack() {
  // Adds the count before taking one off, because frame_ is unsigned: from frame 0 of 3 this is (0
  // + 3 - 1) % 3 = 2.
  if (FrameCount() > 0) frame_ = (frame_ + FrameCount() - 1) % FrameCount();
}

void ViewerModel::ShowFrame(std::size_t frame) {
  if (frame < FrameCount()) frame_ = frame;
}

void ViewerModel::Tick() {
  // A tick that arrives after playing has stopped leaves the frame alone.
  if (playing_) StepForward();
}

void ViewerModel::SetDelay(int milliseconds) {
  delay_ = std::clamp(milliseconds, kMinDelay, kMaxDelay);
}

void ViewerModel::SetZoom(int zoom) { zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom); }

void ViewerModel::SetOnionFrames(int count) {
  onionFrames_ = std::clamp(count, kMinOnionFrames, kMaxOnionFrames);
}

void ViewerModel::SetOnionOpacity(int percent) {
  onionOpacity_ = std::clamp(percent, kMinOnionOpacity, kMaxOnionOpacity);
}

// Returns where the point (x, y) of the picture lies after zooming, so that the window can scroll
// it back under the pointer. From zoom 2 to 3 the point 100 moves to 100 * 3 / 2 = 150. At the end
// of the zoom range the point comes back unchanged.
std::pair<int, int> ViewerModel::ZoomAround(int steps, int x, int y) {
  const int before = zoom_;
  SetZoom(zoom_ + steps);
  // The frame's pixel under the point, and where in it: the same place at the new zoom.
  const auto scaled = [&](int v) { return static_cast<int>(std::int64_t{v} * zoom_ / before); };
  return {scaled(x), scaled(y)};
}

// The largest whole zoom at which the picture fits both ways; the layout's sizes are at zoom 1. In
// an area of 676 x 368 a picture of 100 x 150 gives min(6, 2) = 2. A picture too large for the
// area still gets kMinZoom.
int ViewerModel::FitZoom(int width, int height) const {
  if (!Selected()) return kMinZoom;
  const Layout layout = PictureLayout();
  const int fit = std::min(width / static_cast<int>(std::max<std::uint32_t>(layout.width, 1)),
                           height / static_cast<int>(std::max<std::uint32_t>(layout.height, 1)));
  return std::clamp(fit, kMinZoom, kMaxZoom);
}

// Returns whether the key was taken. Left and right fall back to stepping through the frames when
// the centres cannot be edited, while up and down are then not taken.
bool ViewerModel::PressKey(ViewerKey key, bool shift) {
  const int step = shift ? design::kShiftArrowStep : design::kArrowStep;
  switch (key) {
    case ViewerKey::kPlayPause:
      if (FrameCount() < 2) return false;
      SetPlaying(!playing_);
      return true;
    case ViewerKey::kStepBack:
      StepBack();
      return true;
    case ViewerKey::kStepForward:
      StepForward();
      return true;
    case ViewerKey::kLeft:
    case ViewerKey::kRight:
      if (!CanEditCenters()) {
        key == ViewerKey::kLeft ? StepBack() : StepForward();
        return true;
      }
      MoveCenter(key == ViewerKey::kLeft ? -step : step, 0);
      return true;
    case ViewerKey::kUp:
    case ViewerKey::kDown:
      if (!CanEditCenters()) return false;
      MoveCenter(0, key == ViewerKey::kUp ? -step : step);
      return true;
  }
  return false;
}

std::string ViewerModel::FrameText() const {
  const preview::ActionPreview* action = Selected();
  if (!action) return "No action has frames";
  const preview::FrameFacts& facts = action->Frame(frame_);
  // A source folder shows the centre with its unsaved edits; a VD file has no list, so its centre
  // comes from the frame itself.
  const Center center = IsSourceFolder() ? CurrentCenter() : Center{facts.centerX, facts.centerY};
  return "Frame " + std::to_string(frame_) + " of " + std::to_string(action->FrameCount()) + ", " +
         std::to_string(facts.width) + " x " + std::to_string(facts.height) + " pixels, centre (" +
         std::to_string(center.x) + ", " + std::to_string(center.y) + ")";
}

Center ViewerModel::LoadedCenter(int action, int frame) const {
  const auto it = loadedCenters_.find({action, frame});
  return it == loadedCenters_.end() ? Center{} : it->second;
}

Center ViewerModel::EditedCenter(int action, int frame) const {
  if (!centers_) return {};
  const auto found = centers_->Find(action, frame);
  return found ? found->center : Center{};
}

// How far a frame moves on the canvas because its centre was edited, without converting it again.
// The canvas point of the centre stays, so the frame moves the opposite way: a centre loaded at x
// 20 and edited to 25 gives 20 - 25 = -5, five pixels to the left. Without a centre list the shift
// is zero.
std::pair<int, int> ViewerModel::Shift(std::size_t frame) const {
  const preview::ActionPreview* action = Selected();
  if (!action || !centers_) return {0, 0};
  const int k = static_cast<int>(frame);
  const Center loaded = LoadedCenter(action->Number(), k);
  const Center edited = EditedCenter(action->Number(), k);
  const auto clampShift = [](std::int64_t v) {
    // Limited like the margins in PictureLayout, so that a far-off centre cannot make the picture
    // huge.
    return static_cast<int>(std::clamp<std::int64_t>(v, -kMaxMargin, kMaxMargin));
  };
  return {clampShift(std::int64_t{loaded.x} - edited.x),
          clampShift(std::int64_t{loaded.y} - edited.y)};
}

// Works out the margins around the canvas, in unzoomed pixels. It looks at all frames of the
// action, not just the one shown, so the picture keeps its size while it plays. The margins make
// room for the shifted frames and for the centre marker.
ViewerModel::Layout ViewerModel::PictureLayout() const {
  Layout layout;
  const preview::ActionPreview* action = Selected();
  if (!action) return layout;
  int x = 0;
  int y = 0;
  // The rows where the frames' centres lie on the canvas (see CenterInPicture).
  int highestCenter = action->AnchorY();
  int lowestCenter = action->AnchorY();
  for (std::size_t k = 0; k < FrameCount(); ++k) {
    const auto [dx, dy] = Shift(k);
    x = std::max(x, std::abs(dx));
    y = std::max(y, std::abs(dy));
    const int row = action->AnchorY() - action->Frame(k).height;
    highestCenter = std::min(highestCenter, row);
    lowestCenter = std::max(lowestCenter, row);
  }
  const int width = static_cast<int>(action->CanvasWidth());
  const int height = static_cast<int>(action->CanvasHeight());
  const auto room = [](int margin, int needed) {
    return std::clamp(std::max(margin, needed), 0, kMaxMargin);
  };
  // A centre left of the canvas needs that many columns more: an anchor at -3 asks for 3.
  layout.left = room(x, -action->AnchorX());
  layout.top = room(y, -highestCenter);
  // The centre's own column must fit too: an anchor at 40 on a canvas 32 wide needs 40 - 32 + 1 =
  // 9 more columns, which makes the last one column 40.
  const int right = room(x, action->AnchorX() - width + 1);
  const int bottom = room(y, lowestCenter - height + 1);
  layout.width = static_cast<std::uint32_t>(layout.left + width + right);
  layout.height = static_cast<std::uint32_t>(layout.top + height + bottom);
  return layout;
}

std::pair<std::uint32_t, std::uint32_t> ViewerModel::PictureSize() const {
  // The same size as the single transparent pixel that ComposePart returns when no action is
  // selected.
  if (!Selected()) return {1, 1};
  const Layout layout = PictureLayout();
  const auto z = static_cast<std::uint32_t>(zoom_);
  return {layout.width * z, layout.height * z};
}

preview::RgbaPicture ViewerModel::Compose() const {
  const auto [width, height] = PictureSize();
  return ComposePart({0, 0, width, height});
}

// Paints from the bottom up: background, onion skin ghosts, the current frame, the marker. Each
// layer writes over or blends with the one before, so the order matters. The result is what the
// same area of the whole picture would show.
preview::RgbaPicture ViewerModel::ComposePart(PictureRect part) const {
  preview::RgbaPicture out;
  const preview::ActionPreview* action = Selected();
  if (!action) {
    out.width = out.height = 1;
    out.rgba.assign(4, 0);
    return out;
  }
  const Layout layout = PictureLayout();
  const int mx = layout.left;
  const int my = layout.top;
  const auto z = static_cast<std::uint32_t>(zoom_);
  // The part, within the whole picture.
  part.left = std::clamp<std::int64_t>(part.left, 0, std::int64_t{layout.width} * z);
  part.top = std::clamp<std::int64_t>(part.top, 0, std::int64_t{layout.height} * z);
  // Cuts the part at the picture's edge: in a picture 200 pixels wide, a part from 150 with width
  // 100 becomes 50 wide. A part that starts at or beyond the edge has no pixels.
  out.width = static_cast<std::uint32_t>(
      std::min<std::int64_t>(part.width, std::int64_t{layout.width} * z - part.left));
  out.height = static_cast<std::uint32_t>(
      std::min<std::int64_t>(part.height, std::int64_t{layout.height} * z - part.top));
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  // The background repeats every two checker squares down: paint those rows, copy the rest.
  const std::size_t rowBytes = std::size_t{out.width} * 4;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* row = out.rgba.data() + std::size_t{y} * rowBytes;
    if (y >= 2 * kCheckerSquare) {
      // Copies the row 16 above, which works from whatever row the part starts at because the
      // pattern repeats every 16. It must happen before cells are painted, or they would be copied
      // along.
      std::memcpy(row, row - 2 * kCheckerSquare * rowBytes, rowBytes);
      continue;
    }
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const preview::Rgba c = BackgroundAt(background_, static_cast<std::uint32_t>(x + part.left),
                                           static_cast<std::uint32_t>(y + part.top));
      std::uint8_t* p = row + std::size_t{x} * 4;
      p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
    }
  }
  const std::array<preview::Rgba, 257> colors = action->CellColors();
  const auto paint = [&](std::size_t k, const std::array<preview::Rgba, 257>& palette, int alpha) {
    // The margin places the canvas in the picture, the shift adds the frame's unsaved centre
    // change.
    const auto [dx, dy] = Shift(k);
    PaintCells(action->Cells(k), palette, mx + dx, my + dy, zoom_, alpha, part, out);
  };
  if (onionSkin_) {
    const std::array<preview::Rgba, 257> past = Tinted(colors, kPastTint);
    const std::array<preview::Rgba, 257> future = Tinted(colors, kFutureTint);
    for (const OnionGhost& ghost : OnionGhosts(frame_, FrameCount(), onionFrames_, onionOpacity_)) {
      paint(ghost.frame, ghost.past ? past : future, ghost.alpha);
    }
  }
  paint(frame_, colors, 255);
  if (centerMarker_) PaintMarker(CenterInPicture(), part, out);
  return out;
}

std::pair<int, int> ViewerModel::CenterInPicture() const {
  const preview::ActionPreview* action = Selected();
  if (!action) return {0, 0};
  const Layout layout = PictureLayout();
  // Runs are placed from the point (centre x, centre y + height) of their frame, so the centre
  // itself lies the frame's height above that shared point.
  const int row = action->AnchorY() - action->Frame(frame_).height;
  // Half a zoom step more puts the point in the middle of the enlarged pixel: with a left margin
  // of 2, an anchor at 10 and zoom 4 it is 12 * 4 + 2 = 50.
  return {(layout.left + action->AnchorX()) * zoom_ + zoom_ / 2,
          (layout.top + row) * zoom_ + zoom_ / 2};
}

std::vector<preview::Rgba> ViewerModel::PaletteStrip() const {
  std::vector<preview::Rgba> strip;
  const preview::ActionPreview* action = Selected();
  if (!action) return strip;
  const std::array<preview::Rgba, 257> colors = action->CellColors();
  for (int i = 1; i < action->EntriesUsed(); ++i)
    strip.push_back(colors[static_cast<std::size_t>(i)]);
  return strip;
}

// Gathers what an export needs from the viewer's present state, with the zoom as its scale and the
// delay as its frame time. Throws when no action is selected, so StartExport checks that first.
ExportRequest ViewerModel::ExportRequestFor(const std::filesystem::path& directory) const {
  const preview::ActionPreview* action = Selected();
  if (!action) throw Error("No action has frames: nothing to export");
  ExportRequest request;
  request.animation = animation_;
  request.action = action->Number();
  request.directory = directory;
  request.options.scale = zoom_;
  request.options.delayMilliseconds = delay_;
  // The edited centres place the frames anew: converted as `render` would once they are saved.
  if (centers_ && centers_->Bytes() != convertedCenters_) {
    // Compared with the converted bytes, not the saved ones: SaveCenters does not load the
    // pictures again, so they can be out of date even when nothing is unsaved.
    request.edited = EditedSource{*source_.folder, source_.type, options_,
                                  source_.folder->CenterListPath(), centers_->Bytes()};
  }
  return request;
}

std::string ViewerModel::Export(const std::filesystem::path& directory) const {
  return RunExport(ExportRequestFor(directory), files_).text;
}

bool ViewerModel::StartExport(const std::filesystem::path& directory, ExportJob::Changed changed) {
  // An export that has ended still counts until FinishExport has collected it, so its outcome is
  // not lost to a new one.
  if (export_ || !Selected()) return false;
  export_ = std::make_unique<ExportJob>(ExportRequestFor(directory), files_, std::move(changed));
  return true;
}

// Returns nothing while no export is held or it is still running, so it can be called at any time.
// The outcome is taken out before reset destroys the job, and after that a new export may start.
std::optional<ExportOutcome> ViewerModel::FinishExport() {
  if (!export_ || !export_->Ended()) return std::nullopt;
  export_->Wait();
  ExportOutcome outcome = export_->Outcome();
  export_.reset();
  return outcome;
}

bool ViewerModel::CanEditCenters() const {
  // A text from CenterOriginText means that the centres are fixed by something other than the
  // list, so editing the list would not move them.
  return IsSourceFolder() && selectedRow_ >= 0 && CenterOriginText().empty();
}

std::string ViewerModel::CenterOriginText() const {
  const preview::ActionPreview* action = Selected();
  if (!action) return fixedCenters_.wholeSource;
  return fixedCenters_.TextFor(action->Number());
}

Center ViewerModel::CurrentCenter() const {
  const preview::ActionPreview* action = Selected();
  if (!action) return {};
  // Fixed centres are read from the converted frame, the others from the edited list. A VD file
  // gets the default centre here, which is why FrameText reads the frame's facts for it.
  if (!CenterOriginText().empty()) {
    const preview::FrameFacts& facts = action->Frame(frame_);
    return {facts.centerX, facts.centerY};
  }
  return EditedCenter(action->Number(), static_cast<int>(frame_));
}

// Applies a step and makes it the newest one to undo. A new step drops the redo steps, which were
// recorded for centres that no longer hold. An empty step leaves both lists alone.
void ViewerModel::Record(Step step) {
  if (step.changes.empty()) return;
  Apply(step, true);
  undo_.push_back(std::move(step));
  redo_.clear();
}

// Joins the edits of one drag or one spell of typing into a single undo step. The first edit opens
// the step and later ones only update its `after`: a drag over x 10, 11 and 12 leaves one step
// from 10 to 12. Outside a drag or typing, grouping_ stays false and an edit is a step of its own.
void ViewerModel::RecordEdit(Step step) {
  if (step.changes.empty()) return;
  if (!grouping_ || undo_.empty()) {
    Record(std::move(step));
    grouping_ = drag_.has_value() || typing_;
    return;
  }
  // One frame's centre changes again: the open step keeps its first `before`.
  Apply(step, true);
  Step& open = undo_.back();
  for (const CenterChange& change : step.changes) {
    const auto same = std::find_if(open.changes.begin(), open.changes.end(), [&](const auto& c) {
      return c.action == change.action && c.frame == change.frame;
    });
    if (same == open.changes.end()) {
      open.changes.push_back(change);
    } else {
      same->after = change.after;
    }
  }
  redo_.clear();
}

void ViewerModel::BeginCenterDrag() {
  if (!CanEditCenters()) return;
  EndCenterTyping();
  CloseGroup();
  // Keeps the centre at the start, because DragCenter takes the pointer's whole distance from
  // there and not the distance since its last call.
  drag_ = Drag{CurrentCenter()};
}

void ViewerModel::DragCenter(int pointerDx, int pointerDy) {
  if (!drag_ || !CanEditCenters()) return;
  const auto follow = [this](std::int32_t start, int moved) {
    // Screen pixels become picture pixels, rounded towards zero: at zoom 4, a pointer moved by 7
    // moves the centre by 1, and one moved by -3 leaves it. Clamping here matters because
    // SetCenter refuses values out of range.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{start} + moved / zoom_, kMinCenter, kMaxCenter));
  };
  SetCenter({follow(drag_->start.x, pointerDx), follow(drag_->start.y, pointerDy)});
}

void ViewerModel::EndCenterDrag() {
  drag_.reset();
  CloseGroup();
}

void ViewerModel::CloseGroup() {
  if (grouping_ && !undo_.empty()) {
    // A drag back to where it began changes nothing: no step to undo.
    std::vector<CenterChange>& changes = undo_.back().changes;
    std::erase_if(changes, [](const CenterChange& c) {
      return c.before.x == c.after.x && c.before.y == c.after.y;
    });
    if (changes.empty()) undo_.pop_back();
  }
  grouping_ = false;
}

void ViewerModel::BeginCenterTyping() {
  if (typing_) return;
  CloseGroup();
  typing_ = true;
}

void ViewerModel::EndCenterTyping() {
  typing_ = false;
  // During a drag the open step belongs to the drag, and EndCenterDrag closes it.
  if (!drag_) CloseGroup();
}

// Needs a centre list. Steps come only from edits, which require one, and Load clears them when it
// puts another list in place. They name action and frame, so they still apply after SaveCenters
// has replaced the document.
void ViewerModel::Apply(const Step& step, bool forward) {
  for (const CenterChange& change : step.changes) {
    centers_->Set(change.action, change.frame, forward ? change.after : change.before);
  }
}

// Returns false when the centre cannot be edited or stored. An unchanged centre is a success but
// records no step, so it adds nothing to undo and keeps the redo steps.
bool ViewerModel::SetCenter(Center center) {
  const auto storable = [](std::int32_t v) { return v >= kMinCenter && v <= kMaxCenter; };
  if (!CanEditCenters() || !storable(center.x) || !storable(center.y)) return false;
  const int action = Selected()->Number();
  const int frame = static_cast<int>(frame_);
  const Center before = EditedCenter(action, frame);
  if (before.x == center.x && before.y == center.y) return true;
  RecordEdit({{{action, frame, before, center}}});
  return true;
}

void ViewerModel::MoveCenter(int dx, int dy) {
  const Center c = CurrentCenter();
  // A centre already beyond the range (from liste.txt) comes back into it.
  const auto add = [](std::int32_t v, int d) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{v} + d, kMinCenter, kMaxCenter));
  };
  SetCenter({add(c.x, dx), add(c.y, dy)});
}

void ViewerModel::SameCenterForAction() {
  if (!CanEditCenters()) return;
  // Ends the typing group first; otherwise the next typed value would be merged into the step
  // recorded below.
  EndCenterTyping();
  const int action = Selected()->Number();
  const Center center = CurrentCenter();
  Step step;
  for (std::size_t k = 0; k < FrameCount(); ++k) {
    const int frame = static_cast<int>(k);
    const Center before = EditedCenter(action, frame);
    // Frames that already have this centre stay out of the step, and if that is so for the whole
    // action nothing is recorded.
    if (before.x != center.x || before.y != center.y) {
      step.changes.push_back({action, frame, before, center});
    }
  }
  Record(std::move(step));
}

void ViewerModel::Undo() {
  // Closes an open typing step first, which may remove it when its values ended where they began;
  // the step before it is then the one undone.
  EndCenterTyping();
  if (undo_.empty()) return;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  Apply(step, false);
  redo_.push_back(std::move(step));
}

void ViewerModel::Redo() {
  EndCenterTyping();
  if (redo_.empty()) return;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  Apply(step, true);
  undo_.push_back(std::move(step));
}

// Compares the lists as bytes and keeps no flag, so undoing back to the saved bytes clears the
// unsaved mark.
bool ViewerModel::Unsaved() const { return centers_ && centers_->Bytes() != savedCenters_; }

// Writes the edited centres and takes the written list as the new base. The undo steps remain.
// loadedCenters_ also stays, because the pictures are still those of the last load and Shift must
// go on moving them.
void ViewerModel::SaveCenters() {
  if (!centers_) return;
  // Under the list's lock, read again: another writer's centres (another frame's, set by
  // `orvane centres --set` meanwhile) are kept, ours put over them.
  std::string notice;
  const CenterListDocument written =
      UpdateCenterList(files_, *source_.folder, centers_->Changes(), true, notice);
  centers_ = std::make_unique<CenterListDocument>(written.Rebased());
  savedCenters_ = centers_->Bytes();
  stamps_ = SourceStamps();  // our own change: nothing to reload
  try {
    // The centres are already written at this point, so a failure here is shown as a message and
    // does not make the save look failed.
    FindProblems();  // the centres' problems change with them
  } catch (const std::exception& error) {
    errorText_ = error.what();
  }
}

std::vector<ViewerModel::SourceStamp> ViewerModel::SourceStamps() const {
  std::vector<SourceStamp> stamps;
  if (!source_.folder) return stamps;
  for (std::filesystem::path& input :
       ConversionInputs(source_.folder->Directory(), source_.type, files_)) {
    // Taken before the path is moved into the list on the next line.
    std::optional<FileStamp> stamp = files_.Stamp(input);
    stamps.emplace_back(std::move(input), stamp);
  }
  return stamps;
}

// Compares paths as well as stamps, so an input that is added or removed counts as a change too. A
// VD file has no stamps to compare and is not watched.
bool ViewerModel::SourceChanged() const { return source_.folder && SourceStamps() != stamps_; }

// Without unsaved centres a change asks for a reload at once; with them the user decides. After a
// refusal it stays quiet until a load clears reloadDeclined_, so the question does not return with
// every poll.
SourceCheck ViewerModel::CheckSource() {
  if (!SourceChanged()) return SourceCheck::kNothing;
  if (!Unsaved()) return SourceCheck::kReload;
  return reloadDeclined_ ? SourceCheck::kNothing : SourceCheck::kAskReload;
}

std::string ViewerModel::MessageText() const {
  // A failure is about files that have changed since: the change comes first.
  if (reloadDeclined_) return std::string(design::kStaleText);
  if (!errorText_.empty()) return errorText_;
  const std::string origin = CenterOriginText();
  if (source_.notice.empty() || origin.empty()) return source_.notice + origin;
  return source_.notice + ". " + origin;
}

bool ViewerModel::Shown(design::ViewerControlId id) const {
  // A whole-animation file has no centre list to save.
  if (id == design::ViewerControlId::kSaveCentersButton && !fixedCenters_.wholeSource.empty()) {
    return false;
  }
  return IsSourceFolder() || !design::ViewerDesign(id).sourceFolderOnly;
}

bool ViewerModel::Enabled(design::ViewerControlId id) const {
  using design::ViewerControlId;
  switch (id) {
    case ViewerControlId::kPlayButton:
    case ViewerControlId::kBackButton:
    case ViewerControlId::kForwardButton:
      return FrameCount() > 1;
    case ViewerControlId::kExportButton:
      // Stays off until FinishExport has collected the export, matching the test in StartExport.
      return selectedRow_ >= 0 && !export_;
    case ViewerControlId::kSaveVdButton:
    case ViewerControlId::kFitButton:
      return selectedRow_ >= 0;
    case ViewerControlId::kCenterXSpin:
    case ViewerControlId::kCenterYSpin:
    case ViewerControlId::kSameCenterButton:
      return CanEditCenters();
    case ViewerControlId::kUndoButton:
      return CanUndo();
    case ViewerControlId::kRedoButton:
      return CanRedo();
    case ViewerControlId::kSaveCentersButton:
      return Unsaved();
    case ViewerControlId::kReloadButton:
      return Stale();
    case ViewerControlId::kOnionFramesLabel:
    case ViewerControlId::kOnionFramesSpin:
    case ViewerControlId::kOnionOpacityLabel:
    case ViewerControlId::kOnionOpacitySpin:
      return onionSkin_;
    default:
      return true;
  }
}

void ViewerModel::LoadKeepingPlace(bool keepEdits) {
  // Remembers the action by its number, because its row can change when actions come or go on
  // disk.
  const int action = Selected() ? Selected()->Number() : -1;
  const std::size_t frame = frame_;
  // Comes before the changes below, so that a load that throws leaves selection, frame and message
  // as they were.
  Load(keepEdits);
  errorText_.clear();
  reloadDeclined_ = false;
  EndCenterDrag();
  EndCenterTyping();
  selectedRow_ = rows_.empty() ? -1 : 0;
  // Reset by hand because SelectAction does nothing more when the action is in row 0, which is
  // already selected.
  frame_ = 0;
  if (action >= 0) SelectAction(action);
  if (frame < FrameCount()) frame_ = frame;
  playing_ = playing_ && FrameCount() > 1;
}

void ViewerModel::Reload() {
  try {
    LoadKeepingPlace(/*keepEdits=*/false);
  } catch (const std::exception& error) {
    errorText_ = error.what();
    stamps_ = SourceStamps();  // try again on the next change, not on every look
  }
}

void ViewerModel::SetReduceColors(bool on) {
  if (!IsSourceFolder() || on == options_.reduceColors) return;
  // Set before loading because Load converts with options_; the catch below puts it back.
  options_.reduceColors = on;
  try {
    LoadKeepingPlace(/*keepEdits=*/true);
  } catch (const std::exception& error) {
    options_.reduceColors = !on;  // the pictures shown are still converted the old way
    errorText_ = error.what();
    stamps_ = SourceStamps();
  }
}

// Proposes the last file saved, or else a file beside the folder with the folder's name:
// "/art/walker" and "/art/walker/" both give "/art/walker.vd". Returns an empty path for a VD
// file.
std::filesystem::path ViewerModel::ProposedVdFile() const {
  if (lastVdFile_) return *lastVdFile_;
  if (!source_.folder) return {};
  std::filesystem::path folder =
      std::filesystem::absolute(PathFromUtf8(source_.folder->Directory())).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
  if (!folder.has_filename()) {                               // the root
    return folder / PathFromUtf8(orvane::design::kSaveInitialName);
  }
  std::filesystem::path name = folder.filename();
  // Appends and does not replace an extension, so a folder "walk.v2" gives "walk.v2.vd".
  name += ".vd";
  return folder.parent_path() / name;
}

void ViewerModel::SaveVdFile(const std::filesystem::path& target, UnsavedCenters unsaved) {
  if (!IsSourceFolder()) return;
  // Checked before the centres are saved, so that a refused target leaves the centre list
  // unwritten.
  RefuseInputAsOutput(*source_.folder, source_.type, target, files_);
  if (unsaved == UnsavedCenters::kSave && Unsaved()) {
    SaveCenters();
    // Converts the pictures shown again with the centres just saved; keeping the edits also keeps
    // the undo steps.
    LoadKeepingPlace(/*keepEdits=*/true);
  }
  // The file is what the folder holds now, converted as "Convert" and `orvane convert` do.
  const ConvertRequest request{source_.folder->Directory(), source_.type, target, options_};
  if (ConvertAnimation(request, {}, files_).outcome != ConvertOutcome::kDone) {
    throw Error(DisplayPath(PathFromUtf8(source_.folder->Directory())) + ": no action of type " +
                source_.type.name + " has frames, nothing to write to " + DisplayPath(target));
  }
  // Reached only after a conversion that wrote the file, so a failed target is not proposed next
  // time.
  lastVdFile_ = target;
}

}  // namespace orvane::viewer
