/*
 * Walks a source folder as a conversion would and gathers what that conversion would silently drop
 * or change. The centre list is read first, then one scan of the folder serves the rest. Every
 * frame is decoded in order and put through the colour, centre and background checks, and the walk
 * also yields the frame count of each action. Those counts, set against the listed files, show
 * which files are never reached. The checks append to one shared vector in whatever order suits
 * them, since a final sort settles the order.
 */
#include "conversion/source_problems.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>

#include "conversion/background_pixels.h"
#include "conversion/center_list_editor.h"
#include "conversion/encoder.h"
#include "conversion/frame_prefetcher.h"
#include "conversion/palette.h"
#include "image/image_formats.h"
#include "platform/byte_store.h"

namespace orvane {

namespace {

// The pixel has red in its lowest byte, so red and blue change places to print as #RRGGBB:
// 0x000000FF becomes 0xFF0000 and prints as "#FF0000". Six digits are written whatever the value,
// and bits above the low 24 are ignored.
std::string HexColor(std::uint32_t pixel) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint32_t rgb = ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
  std::string text = "#";
  for (int shift = 20; shift >= 0; shift -= 4) text.push_back(kDigits[(rgb >> shift) & 0xFu]);
  return text;
}

std::string FrameName(int action, int frame) {
  return "frame " + std::to_string(frame) + " of action " + std::to_string(action);
}

bool FitsSixteenBits(std::int32_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

std::string PointText(std::int64_t x, std::int64_t y) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict) on "literal" + a temporary string.
  std::string text = "(";
  text += std::to_string(x);
  text += ", ";
  text += std::to_string(y);
  text += ')';
  return text;
}

// The centre problems of one frame: no group names it, or its centre does not fit 16 bits.
void CheckCenter(const std::optional<CenterSource>& source, int action, int frame,
                 const std::string& file, std::vector<SourceProblem>& problems) {
  // Without a source there is no centre to range-check, so a frame gets at most one of the two
  // centre problems.
  if (!source) {
    problems.push_back({SourceProblemKind::kFrameWithoutCenter, action, frame, file,
                        "no group in liste.txt names " + FrameName(action, frame) +
                            " (a group is the three lines \"" + std::to_string(action) + ":" +
                            std::to_string(frame) +
                            "\", x:X and y:Y); it is converted with the centre (0, 0)"});
    return;
  }
  const Center center = source->center;
  if (FitsSixteenBits(center.x) && FitsSixteenBits(center.y)) return;
  // The casts to 16 bits show the value that will really be stored: 40000 wraps to 40000 - 65536 =
  // -25536. Both coordinates are shown even if only one is out of range.
  problems.push_back(
      {SourceProblemKind::kCenterNotStorable, action, frame, file,
       "the centre " + PointText(center.x, center.y) + " from line " +
           std::to_string(source->line) +
           " of liste.txt does not fit the file's centre fields (-32768 to 32767); it is stored "
           "as " +
           PointText(static_cast<std::int16_t>(center.x), static_cast<std::int16_t>(center.y))});
}

void CheckBackgroundPixels(const Bitmap& bitmap, int action, int frame, const std::string& file,
                           std::vector<SourceProblem>& problems) {
  // However many pixels vanish, the frame gives one problem, with the count and the first position
  // as a starting point for the user.
  const VanishingPixels found = FindVanishingPixels(bitmap);
  if (found.count == 0) return;
  problems.push_back(
      {SourceProblemKind::kPixelsBecomeBackground, action, frame, file,
       std::to_string(found.count) + (found.count == 1 ? " pixel" : " pixels") +
           " drawn near black or near white become background and are not drawn (the first at " +
           PointText(found.firstX, found.firstY) + " in " + HexColor(found.firstColor) +
           "; the frame's background is " + HexColor(found.background) +
           "); a colour whose red, green and blue are all below 8, or all 248 or above, is "
           "background"});
}

// The palette problem of one action, met as the encoder meets it.
class ColorLossCheck {
 public:
  // Must run before an action's first frame. The palette is shared by all frames of an action, so
  // its colours pile up from frame to frame and would spill into the next action without this
  // reset.
  void Start() {
    palette_->Reset();
    lostPixels_ = 0;
    firstLoss_.reset();
  }

  // Encodes the frame as a conversion does, with its centre (throwing what EncodeFrame throws),
  // and notes whether it lost colours.
  void AddFrame(const Bitmap& bitmap, Center center, int frame, const std::string& file) {
    // EncodeFrame gets the running total by reference, so only a comparison with the value before
    // the call tells whether this very frame lost pixels.
    const std::uint64_t before = lostPixels_;
    // The encoded bytes are not used, only the counts; emptying the buffer keeps it from growing
    // with every frame.
    scratch_.Truncate(0);
    EncodeFrame(bitmap, center, *palette_, lostPixels_, scratch_, file);
    // Later losses do not replace the first one, because the message says from which frame on
    // colours are missing.
    if (lostPixels_ > before && !firstLoss_) firstLoss_ = Loss{frame, file};
  }

  // Reads the totals gathered since Start, so it belongs after the action's last frame and before
  // the next Start. It adds at most one problem for the action.
  void Finish(int action, std::vector<SourceProblem>& problems) const {
    if (!firstLoss_) return;
    // One slot of the palette's count is index 0, which holds no drawn colour. With a count of 256
    // and 3 lost colours, the action draws 255 + 3 = 258.
    const int distinct = palette_->count - 1 + palette_->LostColors();
    problems.push_back({SourceProblemKind::kColorsLost, action, firstLoss_->frame, firstLoss_->file,
                        "action " + std::to_string(action) + " draws " + std::to_string(distinct) +
                            " colours, more than the 255 its palette holds: " +
                            std::to_string(palette_->LostColors()) + " colours (" +
                            std::to_string(lostPixels_) + " pixels, from frame " +
                            std::to_string(firstLoss_->frame) +
                            " on) are written as index 0; use fewer colours, or convert with "
                            "--reduce-colours"});
  }

 private:
  struct Loss {
    int frame;
    std::string file;
  };
  std::unique_ptr<Palette> palette_ = std::make_unique<Palette>();  // ~36 KiB of lookup table
  ByteStore scratch_;
  std::uint64_t lostPixels_ = 0;
  std::optional<Loss> firstLoss_;
};

// Walks every frame of actions 0..N-1 as a conversion reads them; returns each action's count.
std::vector<int> CheckFrames(const SourceContents& contents, const AnimationType& type,
                             Files& files, const CenterListDocument& centers,
                             std::vector<SourceProblem>& problems) {
  std::vector<int> frameCounts;
  ColorLossCheck colors;
  FramePrefetcher frames(contents, 0, type.actionCount, files,
                         ChoosePipelineShape(LookAtMachine()));
  for (int action = 0; action < type.actionCount; ++action) {
    // One NextFrameCount call is followed by exactly that many NextFrame calls; the two loops must
    // keep this step, or frames would be taken for those of another action.
    const int frameCount = frames.NextFrameCount();
    // An action without frames still adds its 0, so that the vector's index stays the action
    // number, as FindNumberingProblems needs.
    frameCounts.push_back(frameCount);
    colors.Start();
    for (int frame = 0; frame < frameCount; ++frame) {
      const Bitmap& bitmap = frames.NextFrame();
      // Asked right after NextFrame, so that the name belongs to the bitmap just taken.
      const std::string file = DisplayPath(frames.CurrentFrameFile().path);
      const std::optional<CenterSource> center = centers.Find(action, frame);
      // A frame without a centre is still encoded, with the default centre, so that its colours
      // count towards the action's palette; CheckCenter reports the missing group.
      colors.AddFrame(bitmap, center ? center->center : Center{}, frame, file);
      CheckCenter(center, action, frame, file, problems);
      CheckBackgroundPixels(bitmap, action, frame, file, problems);
    }
    colors.Finish(action, problems);
  }
  return frameCounts;
}

// "3_2.bmp or 3_2.png": the names frame k of action q may have, one per format.
std::string FrameFileNames(int action, int frame) {
  std::vector<std::string> names;
  for (const ImageFormat& format : ImageFormats()) {
    // Formats that hold a whole action have no frame number in their file name, so they cannot
    // fill a gap in the numbering.
    if (format.holds != FileHolds::kOneFrame) continue;
    names.push_back(SourceFolder::FrameFileName(action, frame, format.extension));
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " or " and those between with a comma: three names read "a, b
    // or c", two read "a or b".
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text;
}

// The frame count is also the number of the first missing frame. With frames 0, 1 and 3 the count
// is 2: the action ends with frame 1 because there is no frame 2.
std::string GapText(const FrameFileEntry& entry, int frameCount) {
  const std::string ends = frameCount == 0
                               ? "the action has no frames"
                               : "the action ends with its frame " + std::to_string(frameCount - 1);
  return FrameName(entry.action, entry.frame) + " is never read: " + ends + ", as there is no " +
         FrameFileNames(entry.action, frameCount) +
         "; number the action's frames from 0 without a gap";
}

std::string BeyondTypeText(const AnimationType& type, int action, int files) {
  return "action " + std::to_string(action) + " is never read (" + std::to_string(files) +
         (files == 1 ? " frame file" : " frame files") + "): a " + type.name +
         " animation has actions 0 to " + std::to_string(type.actionCount - 1);
}

// A problem without a frame counts as frame -1 and so comes before frame 0 of its action. Kinds
// compare in the order the enum declares them.
bool InOrder(const SourceProblem& a, const SourceProblem& b) {
  return std::make_tuple(a.action, a.frame.value_or(-1), a.kind) <
         std::make_tuple(b.action, b.frame.value_or(-1), b.kind);
}

}  // namespace

// With no default label, compilers can warn when a new kind lacks its case; the final return is
// reached only by a value that is none of the enumerators.
std::string_view SourceProblemKindName(SourceProblemKind kind) {
  switch (kind) {
    case SourceProblemKind::kFrameAfterGap:
      return "frame-after-gap";
    case SourceProblemKind::kActionBeyondType:
      return "action-beyond-type";
    case SourceProblemKind::kFrameWithoutCenter:
      return "frame-without-centre";
    case SourceProblemKind::kCenterNotStorable:
      return "centre-not-storable";
    case SourceProblemKind::kPixelsBecomeBackground:
      return "pixels-become-background";
    case SourceProblemKind::kColorsLost:
      return "colours-lost";
  }
  return "unknown";
}

std::vector<SourceProblem> FindNumberingProblems(const AnimationType& type,
                                                 std::vector<FrameFileEntry> present,
                                                 const std::vector<int>& frameCounts) {
  // Brings each action's files together with the lowest frame first; the loop below depends on
  // both. The vector was taken by value, so the caller's order is untouched.
  std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) {
    return std::tie(a.action, a.frame) < std::tie(b.action, b.frame);
  });
  std::vector<SourceProblem> problems;
  for (std::size_t i = 0; i < present.size();) {
    const FrameFileEntry& first = present[i];
    std::size_t end = i;
    while (end < present.size() && present[end].action == first.action) ++end;
    // Tested before frameCounts is indexed, which has no element for such an action. The whole
    // action gives one problem, naming its lowest frame's file and counting end - i files.
    if (first.action >= type.actionCount) {
      problems.push_back({SourceProblemKind::kActionBeyondType, first.action, std::nullopt,
                          first.file,
                          BeyondTypeText(type, first.action, static_cast<int>(end - i))});
    } else if (first.action >= 0) {
      const int frameCount = frameCounts[static_cast<std::size_t>(first.action)];
      for (std::size_t k = i; k < end; ++k) {
        // Frames below the count are read, and the count itself is the number of the gap. For
        // frames 0, 1, 3 and 4 the count is 2, so 3 and 4 are reported, each on its own.
        if (present[k].frame <= frameCount) continue;
        problems.push_back({SourceProblemKind::kFrameAfterGap, first.action, present[k].frame,
                            present[k].file, GapText(present[k], frameCount)});
      }
    }
    i = end;
  }
  return problems;
}

std::vector<SourceProblem> FindSourceProblems(const SourceFolder& folder, const AnimationType& type,
                                              Files& files) {
  std::vector<std::uint8_t> listBytes;
  // Comes before the scan and the decoding, so a missing list is reported ahead of any trouble
  // with a frame.
  files.ReadAll(folder.CenterListPath(), listBytes);  // a conversion refuses a folder without it
  const CenterListDocument centers(std::move(listBytes), DisplayPath(folder.CenterListPath()));

  // The same listing serves the frame walk and ListedFrames below, so both judge the folder at one
  // moment even if files change meanwhile.
  const SourceContents contents = folder.Scan(files);
  std::vector<SourceProblem> problems;
  const std::vector<int> frameCounts = CheckFrames(contents, type, files, centers, problems);
  std::vector<FrameFileEntry> listed;
  for (const SourceContents::ListedFrame& frame : contents.ListedFrames()) {
    listed.push_back({frame.action, frame.frame, DisplayPath(frame.path)});
  }
  std::vector<SourceProblem> numbering =
      FindNumberingProblems(type, std::move(listed), frameCounts);
  problems.insert(problems.end(), numbering.begin(), numbering.end());
  // Stable, so problems equal in action, frame and kind stay in the order they were found.
  std::stable_sort(problems.begin(), problems.end(), InOrder);
  return problems;
}

}  // namespace orvane
