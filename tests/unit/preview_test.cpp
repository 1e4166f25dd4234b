// The preview core and what render makes of it: every pixel of an action's GIF and sprite sheet,
// read back with stb_image, against the VD reader's frames placed with their centres aligned;
// the same pictures from a source folder and from its converted file; lost colours in magenta.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_extract.h"
#include "preview/action_export.h"
#include "preview/action_render.h"
#include "preview/animation_preview.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"

#define STBI_ONLY_GIF
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using preview::ActionPreview;
using preview::AnimationPreview;
using testing::BitmapFromRows;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Every conversion and preview below uses this one type, so a folder and the file made from it are
// always read under the same rules.
const AnimationType kLow = kAnimationTypes[1];

// ---- Fixtures: source folders -----------------------------------------------------------------

struct SourceFrame {
  Bitmap bitmap;
  Center center;
};
using Source = std::map<int, std::vector<SourceFrame>>;  // action -> frames

// Writes one BMP per frame under the name SourceFolder gives it, then all centres into a single
// list. Each entry takes three CRLF lines: frame 0 of action 0 with centre (10, -5) becomes "0:0",
// "x:10", "y:-5".
void WriteSource(const fs::path& dir, const Source& source) {
  std::string centers;
  for (const auto& [action, frames] : source) {
    for (std::size_t k = 0; k < frames.size(); ++k) {
      testing::WriteBmp(dir / SourceFolder::FrameFileName(action, static_cast<int>(k)),
                        frames[k].bitmap);
      centers += std::to_string(action) + ":" + std::to_string(k) +
                 "\r\nx:" + std::to_string(frames[k].center.x) +
                 "\r\ny:" + std::to_string(frames[k].center.y) + "\r\n";
    }
  }
  testing::WriteFile(dir / "liste.txt", centers);
}

// Red sits in the lowest byte and blue in the third, the order in which Expect takes a pixel
// apart.
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;

// Colour i of many distinct ones (distinct after the reduction to 15 bits, none background).
std::uint32_t Distinct(int i) {
  // Steps of 8 leave the low three bits of each channel clear, so cutting to five bits a channel
  // merges no two colours. For i = 40 the red byte is 64, the green 8 and the fixed blue 8, giving
  // 0x080840. The fixed blue keeps colour 0 from being 0, the background. Colours repeat from i =
  // 1024 on.
  return static_cast<std::uint32_t>(8 * (i % 32)) |
         static_cast<std::uint32_t>(8 * ((i / 32) % 32)) << 8 | 0x080000u;
}

Bitmap Stripe(int first, int count) {
  Bitmap bitmap = testing::MakeBitmap(static_cast<std::uint32_t>(count), 1);
  for (int i = 0; i < count; ++i) bitmap.pixels[static_cast<std::size_t>(i)] = Distinct(first + i);
  return bitmap;
}

// The same 3 x 2 shape with three centres, which lie up to 14 columns and 11 rows apart. Lining
// them up takes a canvas of 17 x 13, so a picture that ignored the centres would have the wrong
// size as well as the wrong pixels.
Source NegativeOffsets() {
  const Bitmap shape = BitmapFromRows({"RG.", ".BR"}, "RGB", {kRed, kGreen, kBlue});
  return {{0, {{shape, {10, -5}}, {shape, {-4, 6}}, {shape, {1, 1}}}}};
}

// Action 3 mixes frames of 1 x 1, 5 x 3 and 2 x 7, so the canvas edges come from different frames.
// Action 5 draws only one corner of its bitmap: the canvas has to follow the drawn pixels, not the
// bitmap's size.
Source DifferentSizes() {
  return {
      {3,
       {{BitmapFromRows({"R"}, "R", {kRed}), {0, 0}},
        {BitmapFromRows({"RRRRR", "G...G", "BBBBB"}, "RGB", {kRed, kGreen, kBlue}), {2, 1}},
        {BitmapFromRows({"G.", ".G", "G.", ".G", "WW", "RR", "RB"}, "RGB", {kRed, kGreen, kBlue}),
         {0, 3}}}},
      {5, {{BitmapFromRows({"..", ".G"}, "G", {kGreen}), {-1, -1}}}}};
}

Source OnePixel() { return {{0, {{BitmapFromRows({"B"}, "B", {kBlue}), {0, 0}}}}}; }

// 18 frames: the sheet takes two rows.
Source EighteenFrames() {
  std::vector<SourceFrame> frames;
  for (int k = 0; k < 18; ++k) {
    // Each frame has a colour of its own in the second pixel, so two frames swapped or repeated in
    // a picture show up as differences. The centres vary too, x through 0 to 4 and y through 0 to
    // -2.
    frames.push_back({BitmapFromRows({"RG"}, "RG", {kRed, Distinct(k + 40)}), {k % 5, -(k % 3)}});
  }
  return {{1, frames}};
}

// Action 0: one frame of 300 colours (all 255 slots taken, 45 lost, in that very frame).
// Action 2: 255 colours in frame 0, then a frame of one kept and three lost colours.
Source LostColors() {
  Bitmap both = Stripe(300, 1);
  both.Resize(4, 2, 0);
  // Five pixels are drawn and three are background. Colours 0 and 10 are among the 255 of frame 0
  // and keep their entries; 255, 256 and 257 come when the palette is full and are lost. The list
  // must hold exactly the 4 x 2 pixels set by Resize.
  both.pixels = {Distinct(0), Distinct(255), 0, Distinct(256), 0, Distinct(257), Distinct(10), 0};
  return {{0, {{Stripe(0, 300), {150, 0}}}}, {2, {{Stripe(0, 255), {0, 0}}, {both, {2, 1}}}}};
}

// ---- What the pictures must show --------------------------------------------------------------

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
// Decoded::At returns this for every pixel of alpha 0, so the colour a decoder leaves under a
// transparent pixel never counts as a difference.
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kMagenta{255, 0, 255, 255};

// Frame pictures on a common canvas, drawn from the reader's frames (extract's FrameBitmap for
// the colours, the runs for which pixels are drawn) with the frames' centres on one point.
struct Expected {
  // Sizes are in output pixels, after scaling; each picture in frames holds width * height pixels,
  // row by row.
  int width = 0;
  int height = 0;
  std::vector<std::vector<Rgba>> frames;
  std::vector<bool> lost;  // per frame: has a pixel stored as index 0
};

// Works in two passes: the first finds the box around all runs of the action, measured from the
// shared centre, and the second paints each frame into its own picture of that box. The action
// needs at least one run, since the box is taken from runs alone.
Expected Expect(const VdFile& file, const VdAction& action, int scale) {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const VdFrame& frame : action.frames) {
    for (const VdRun& run : frame.runs) {
      // A column counts from the centre as column - centerX, a row as row - centerY - height. A 3
      // x 1 frame with centre (-2, 0) thus covers columns 2 to 4 and row -1. Right and bottom are
      // one past the last pixel, so the differences below are sizes without a + 1.
      left = std::min(left, run.column - frame.centerX);
      right = std::max(right, run.column + run.length - frame.centerX);
      top = std::min(top, run.row - frame.centerY - frame.height);
      bottom = std::max(bottom, run.row + 1 - frame.centerY - frame.height);
    }
  }
  Expected expected;
  expected.width = (right - left) * scale;
  expected.height = (bottom - top) * scale;
  for (const VdFrame& frame : action.frames) {
    const Bitmap bitmap = FrameBitmap(file, action, frame);
    std::vector<Rgba> picture(static_cast<std::size_t>(expected.width * expected.height), kClear);
    bool lost = false;
    for (const VdRun& run : frame.runs) {
      const auto indices = file.Indices(run);
      for (int i = 0; i < run.length; ++i) {
        const std::uint32_t c = bitmap.At(static_cast<std::uint32_t>(run.column + i),
                                          static_cast<std::uint32_t>(run.row));
        // A lost pixel is known by its stored index 0, not by its colour, so a kept colour of any
        // value is never mistaken for one.
        const bool isLost = indices[static_cast<std::size_t>(i)] == 0;
        lost = lost || isLost;
        const Rgba color =
            isLost ? kMagenta
                   : Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                          static_cast<std::uint8_t>(c >> 16), 255};
        // Subtracting left and top moves the box to (0, 0) before scaling. For the 3 x 1 frame
        // above at scale 2, column 1 gives (1 + 2 - 2) * 2 = 2, and the loops below fill output
        // columns 2 and 3 in rows 0 and 1.
        const int x = (run.column + i - frame.centerX - left) * scale;
        const int y = (run.row - frame.centerY - frame.height - top) * scale;
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) {
            picture[static_cast<std::size_t>((y + sy) * expected.width + x + sx)] = color;
          }
        }
      }
    }
    expected.frames.push_back(std::move(picture));
    expected.lost.push_back(lost);
  }
  return expected;
}

struct Decoded {
  int width = 0;
  int height = 0;
  int frames = 0;
  std::vector<int> delays;
  Bytes rgba;
  Rgba At(int frame, int x, int y) const {
    // Frames lie one after another, four bytes a pixel. The cast comes first so that the whole
    // offset is computed in size_t. Coordinates are not checked; callers compare the picture sizes
    // beforehand.
    const std::uint8_t* p =
        rgba.data() + ((static_cast<std::size_t>(frame) * height + y) * width + x) * 4;
    return p[3] == 0 ? kClear : Rgba{p[0], p[1], p[2], p[3]};
  }
};

// stb_image returns each image as the full canvas after drawing it over the earlier ones, with
// delays in milliseconds. On a decoding error the test is marked failed and an empty result comes
// back, whose width of 0 stops CheckPictures at its size check.
Decoded DecodeGif(const Bytes& gif) {
  Decoded out;
  int* delays = nullptr;
  int channels = 0;
  stbi_uc* pixels = stbi_load_gif_from_memory(gif.data(), static_cast<int>(gif.size()), &delays,
                                              &out.width, &out.height, &out.frames, &channels, 4);
  if (pixels == nullptr) {
    ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
    return out;
  }
  out.rgba.assign(pixels,
                  pixels + static_cast<std::size_t>(out.frames) * out.width * out.height * 4);
  out.delays.assign(delays, delays + out.frames);
  // The pixels go back through stb_image's own function; the delays are a plain malloc block, so
  // they take std::free.
  stbi_image_free(pixels);
  std::free(delays);
  return out;
}

Decoded DecodePng(const Bytes& png) {
  Decoded out;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &out.width,
                                          &out.height, &channels, 4);
  if (pixels == nullptr) {
    ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
    return out;
  }
  // A PNG is treated as a single frame, so At and Differences serve both formats with frame 0.
  out.frames = 1;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(out.width) * out.height * 4);
  stbi_image_free(pixels);
  return out;
}

// Counts the pixels of `decoded` frame `frame` at (left, top) that differ from `picture`.
int Differences(const Decoded& decoded, int frame, int left, int top, const Expected& expected,
                const std::vector<Rgba>& picture) {
  int wrong = 0;
  // The area compared has the size of one expected frame, which lets the same loop check a whole
  // GIF image or a single cell of the sheet. It must lie inside the decoded picture.
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (decoded.At(frame, left + x, top + y) !=
          picture[static_cast<std::size_t>(y * expected.width + x)])
        ++wrong;
    }
  }
  return wrong;
}

// Whether frame k's GIF is two images: the frame uses all 255 colours and has lost pixels.
bool SplitInGif(const VdFile& file, const VdAction& action, const VdFrame& frame) {
  std::vector<bool> used(256, false);
  for (const VdRun& run : frame.runs) {
    for (const std::uint8_t index : file.Indices(run)) used[index] = true;
  }
  // A GIF colour table holds at most 256 entries. Transparent, 255 colours and magenta would need
  // 257, so such a frame cannot be one image. Frame 0 of action 0 in LostColors is such a case;
  // frame 1 of its action 2 has lost pixels but uses only two colours, and stays whole.
  return used[0] && std::count(used.begin() + 1, used.end(), true) == 255 &&
         action.entriesUsed == 256;
}

// Builds the expected pictures from the reader's data and holds the canvas size, the GIF and the
// sheet against them. `preview` and `action` must describe the same action of `file`.
void CheckPictures(const VdFile& file, const ActionPreview& preview, const VdAction& action,
                   int scale) {
  SCOPED_TRACE("action " + std::to_string(action.action) + ", scale " + std::to_string(scale));
  const Expected expected = Expect(file, action, scale);
  // The preview gives its canvas in unscaled pixels, while Expect has already applied the scale.
  EXPECT_EQ(preview.CanvasWidth() * static_cast<std::uint32_t>(scale),
            static_cast<std::uint32_t>(expected.width));
  EXPECT_EQ(preview.CanvasHeight() * static_cast<std::uint32_t>(scale),
            static_cast<std::uint32_t>(expected.height));

  preview::RenderOptions options;
  options.scale = scale;
  options.delayMilliseconds = 70;
  const Decoded gif = DecodeGif(preview::ActionGif(preview, options));
  ASSERT_EQ(gif.width, expected.width);
  ASSERT_EQ(gif.height, expected.height);
  // Counts GIF images separately from frames, because a split frame takes two. It must end equal
  // to gif.frames, which rules out surplus images.
  int image = 0;
  for (std::size_t k = 0; k < action.frames.size(); ++k) {
    SCOPED_TRACE("GIF, frame " + std::to_string(k));
    if (SplitInGif(file, action, action.frames[k])) {
      std::vector<Rgba> colors = expected.frames[k];
      // The first image of a split frame carries the kept colours and leaves the lost pixels
      // clear. Its delay of 0 passes straight on to the second image, which adds the magenta and
      // holds the frame's full delay; drawn over the first, it must give the complete picture.
      std::replace(colors.begin(), colors.end(), kMagenta, kClear);
      ASSERT_LT(image, gif.frames);
      EXPECT_EQ(gif.delays[static_cast<std::size_t>(image)], 0);
      EXPECT_EQ(Differences(gif, image++, 0, 0, expected, colors), 0);
    }
    ASSERT_LT(image, gif.frames);
    EXPECT_EQ(gif.delays[static_cast<std::size_t>(image)], 70);
    EXPECT_EQ(Differences(gif, image++, 0, 0, expected, expected.frames[k]), 0);
  }
  EXPECT_EQ(image, gif.frames);

  const Decoded sheet = DecodePng(preview::ActionSheetPng(preview, scale));
  const int frames = static_cast<int>(action.frames.size());
  // Up to 16 frames share a row, and a shorter sheet is only as wide as its frames. Eighteen
  // frames make 16 cells by (18 + 15) / 16 = 2 rows.
  ASSERT_EQ(sheet.width, std::min(frames, 16) * expected.width);
  ASSERT_EQ(sheet.height, (frames + 15) / 16 * expected.height);
  for (int k = 0; k < frames; ++k) {
    SCOPED_TRACE("sheet, frame " + std::to_string(k));
    EXPECT_EQ(Differences(sheet, 0, k % 16 * expected.width, k / 16 * expected.height, expected,
                          expected.frames[static_cast<std::size_t>(k)]),
              0);
  }
  // With 18 frames this visits cells 18 to 31. A sheet of 16 frames or fewer has a single row
  // without empty cells, so the loop does not run.
  for (int k = frames; frames > 16 && k < (frames + 15) / 16 * 16;
       ++k) {  // the last row's empty cells
    const std::vector<Rgba> clear(expected.frames[0].size(), kClear);
    EXPECT_EQ(
        Differences(sheet, 0, k % 16 * expected.width, k / 16 * expected.height, expected, clear),
        0);
  }
}

fs::path ExamplesDir() { return fs::path(ORVANE_EXAMPLES_DIR); }

// The file `convert` writes for a folder.
fs::path Convert(const SourceFolder& folder, const AnimationType& type, const fs::path& file) {
  // LoadAnimation fills both streams from the folder and SaveAnimation then writes them out, so
  // the order is fixed. The path is returned so that a call can stand directly inside OpenVdFile.
  IndexStream index;
  DataStream data;
  LoadAnimation(folder, type, index, data, {}, {});
  SaveAnimation(file, type, index, data, {});
  return file;
}

struct Example {
  const char* name;
  std::function<Source()> source;  // nothing: examples/walker
};
const Example kExamples[] = {
    {"walker", nullptr},
    {"negative offsets", NegativeOffsets},
    {"different sizes", DifferentSizes},
    {"one pixel", OnePixel},
    {"eighteen frames", EighteenFrames},
    {"lost colours", LostColors},
};

// A generated source is written into `dir`, which must therefore stay alive until the folder has
// been read. For the walker `dir` is left empty.
SourceFolder Folder(const Example& example, const TempDir& dir) {
  if (!example.source) return SourceFolder::FromPath(ExamplesDir() / "walker");
  WriteSource(dir.path(), example.source());
  return SourceFolder::FromPath(dir.path());
}

TEST(Render, GifAndSheetShowTheReaderFramesWithCentersAligned) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    const TempDir dir;
    const TempDir out;
    const AnimationPreview animation =
        AnimationPreview::OpenVdFile(Convert(Folder(example, dir), kLow, out / "a.vd"));
    // Without this an animation that yields no actions would pass, as the loop below would compare
    // nothing.
    ASSERT_FALSE(animation.Actions().empty());
    for (const ActionPreview& action : animation.Actions()) {
      // Actions are matched by number, not by position. The result is dereferenced unchecked, so
      // every previewed action must also be in the reader's file.
      const VdAction& read =
          *std::find_if(animation.File().actions.begin(), animation.File().actions.end(),
                        [&](const VdAction& a) { return a.action == action.Number(); });
      // Scale 3 shows up offsets or sizes left unscaled, which scale 1 cannot.
      for (const int scale : {1, 3}) CheckPictures(animation.File(), action, read, scale);
    }
  }
}

TEST(Render, SourceFolderAndItsVdFileGiveTheSamePictures) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    const TempDir dir;
    const TempDir out;
    const SourceFolder folder = Folder(example, dir);
    // Listed after Folder has written the fixture and before the preview loads it, so only files
    // added by loading would change the list.
    const std::vector<std::string> before = testing::ListFolder(dir.path());
    const AnimationPreview fromSource = AnimationPreview::LoadSourceFolder(folder, kLow);
    EXPECT_EQ(testing::ListFolder(dir.path()), before);  // nothing written
    const AnimationPreview fromFile =
        AnimationPreview::OpenVdFile(Convert(folder, kLow, out / "a.vd"));
    // Equal file bytes come first: if they differ, the fault lies in the conversion and not in the
    // drawing of the pictures compared below.
    EXPECT_EQ(fromSource.File().bytes, fromFile.File().bytes);
    ASSERT_EQ(fromSource.Actions().size(), fromFile.Actions().size());
    for (std::size_t i = 0; i < fromFile.Actions().size(); ++i) {
      const ActionPreview& a = fromSource.Actions()[i];
      const ActionPreview& b = fromFile.Actions()[i];
      EXPECT_EQ(preview::ActionGif(a, {2, 100}), preview::ActionGif(b, {2, 100}));
      EXPECT_EQ(preview::ActionSheetPng(a, 2), preview::ActionSheetPng(b, 2));
    }
  }
}

// Lost pixels: counted per frame and per action, magenta in both pictures (checked above), and
// each GIF colour table holds the whole palette.
TEST(Render, LostColorsAreCountedAndMagenta) {
  const TempDir dir;
  WriteSource(dir.path(), LostColors());
  const AnimationPreview animation =
      AnimationPreview::LoadSourceFolder(SourceFolder::FromPath(dir.path()), kLow);
  ASSERT_EQ(animation.Actions().size(), 2u);
  const ActionPreview& first = animation.Actions()[0];
  // 300 colours in one frame less the 255 palette slots leave 45, one pixel each.
  EXPECT_EQ(first.LostPixels(), 45u);
  EXPECT_EQ(first.Frame(0).lostPixels, 45u);
  EXPECT_EQ(first.EntriesUsed(), 256);
  const ActionPreview& second = *animation.FindAction(2);
  EXPECT_EQ(second.LostPixels(), 3u);
  EXPECT_EQ(second.Frame(0).lostPixels, 0u);
  EXPECT_EQ(second.Frame(1).lostPixels, 3u);
  // Lost pixels count as drawn: two kept and three lost make 5, and the three background pixels
  // are left out.
  EXPECT_EQ(second.Frame(1).drawnPixels, 5u);
  // The source has only actions 0 and 2; asking for another gives a null pointer, not an error.
  EXPECT_EQ(animation.FindAction(1), nullptr);

  const preview::CellPicture cells = second.Cells(1);
  EXPECT_EQ(std::count(cells.cells.begin(), cells.cells.end(), preview::kLostPixel), 3);
  // The values in a cell picture are indices into this table, so the lost and the empty pixel each
  // need an entry of their own, magenta and fully transparent.
  const auto colors = second.CellColors();
  EXPECT_EQ(colors[preview::kLostPixel], preview::kLostColor);
  EXPECT_EQ(colors[preview::kNoPixel].alpha, 0);
}

// A file whose palette has room left and whose runs use index 0 (a file from elsewhere): magenta
// takes the first free entry of the one colour table.
TEST(Render, IndexZeroInAFileWithPaletteRoomIsMagenta) {
  ByteStore block;
  block.WriteU16(0);
  block.WriteU16(0x7C00);  // entry 1: red
  for (int entry = 2; entry < 256; ++entry) block.WriteU16(0);
  block.WriteU32(1);
  // The palette fills the first 512 bytes and this word ends at byte 520, so the frame starts 8
  // bytes past the palette.
  block.WriteU32(8);
  block.WriteU16(static_cast<std::uint16_t>(-2));  // centre (-2, 0); a 3 x 1 frame: offsets (2, -1)
  block.WriteU16(0);
  block.WriteU16(3);
  block.WriteU16(1);
  // The run's offsets follow the same rule as Expect: column 0 less centre -2 is 2, and row 0 less
  // centre 0 less height 1 is -1.
  block.WriteU32(PackRunHeader(2, -1, 3));
  // The length is given because the middle index is a zero byte, which would end a C string. The
  // three pixels are red, lost and red.
  block.Write("\x01\x00\x01", 3);
  block.WriteU32(kFrameTerminator);
  IndexStream index;
  // The index needs one record for each action of the type, used or not. Only action 4 has data,
  // so it is the first action of the parsed file. Its record takes the block's size, so the block
  // must be complete by now.
  for (int action = 0; action < kLow.actionCount; ++action) {
    IndexRecord record;  // no frames: all three fields -1
    if (action == 4) record = {0, static_cast<std::int32_t>(block.Size()), 0};
    std::uint8_t bytes[kIndexRecordSize];
    record.EncodeTo(bytes);
    index.Write(bytes, kIndexRecordSize);
  }
  const VdFile file = ParseVd(AssembleAnimation(kLow, index, block, "crafted"), "crafted");
  const ActionPreview action(file, file.actions[0]);
  // The anchor is where the centre falls, counted from the canvas's top left corner. The box
  // starts at column 2 and row -1, so the centre lies 2 columns to its left and 1 row below its
  // top, outside the picture.
  EXPECT_EQ(action.AnchorX(), -2);
  EXPECT_EQ(action.AnchorY(), 1);
  CheckPictures(file, action, file.actions[0], 2);
  const Bytes gif = preview::ActionGif(action, {});
  // Byte 10 follows the 6-byte signature and the two 16-bit sizes. Its low three bits n stand for
  // 2^(n + 1) entries, so 1 means 4, the smallest table that holds the three colours in use.
  EXPECT_EQ(gif[10] & 0x07, 1);  // a global table of 4 entries: transparent, red, magenta, pad
}

TEST(Render, DelaysAreKeptInHundredthsOfASecond) {
  const TempDir dir;
  WriteSource(dir.path(), EighteenFrames());
  const AnimationPreview animation =
      AnimationPreview::LoadSourceFolder(SourceFolder::FromPath(dir.path()), kLow);
  // A GIF delay is a 16-bit count of hundredths, read back here in milliseconds. Halves round up,
  // so 4 gives 0 but 5 gives 10, and 123 gives 120. The last pair is the largest storable delay,
  // 65535 hundredths.
  for (const auto& [milliseconds, stored] :
       std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {5, 10}, {123, 120}, {655350, 655350}}) {
    const Decoded gif = DecodeGif(preview::ActionGif(animation.Actions()[0], {1, milliseconds}));
    EXPECT_EQ(gif.delays, std::vector<int>(18, stored)) << milliseconds << " ms";
  }
}

// Exporting every action of the walker: a write failing after any number of bytes leaves no
// file in the folder (each stays under its temporary name until all are complete), and with
// room for all of them the files are those ActionGif and ActionSheetPng make.
TEST(Render, ExportWritesEveryFileOrNone) {
  const AnimationPreview animation =
      AnimationPreview::LoadSourceFolder(SourceFolder::FromPath(ExamplesDir() / "walker"), kLow);
  std::vector<const ActionPreview*> actions;
  // The list points at the actions held by `animation`, which must outlive it.
  for (const ActionPreview& action : animation.Actions()) actions.push_back(&action);
  const preview::RenderOptions options{2, 100};
  std::uint64_t total = 0;
  for (const ActionPreview* action : actions) {
    total += preview::ActionGif(*action, options).size() +
             preview::ActionSheetPng(*action, options.scale).size();
  }
  // The limits fail the export at the very first byte, early on, halfway through, and one byte
  // short of the whole, when all but the last byte could be written.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{100}, total / 2, total - 1}) {
    SCOPED_TRACE(limit);
    const TempDir out;
    testing::FaultyFiles faulty;
    faulty.raw.FailWritesAfter(static_cast<std::size_t>(limit));
    EXPECT_THROW(preview::ExportActions(actions, out.path(), options, faulty.files), FileError);
    EXPECT_EQ(testing::ListFolder(out.path()), std::vector<std::string>{});
    // The failed export must also have closed each file it opened, not only removed it.
    EXPECT_EQ(faulty.raw.OpenHandles(), 0);
  }
  const TempDir out;
  preview::ExportActions(actions, out.path(), options);
  for (const ActionPreview* action : actions) {
    const std::string stem = "action-" + std::to_string(action->Number());
    EXPECT_EQ(testing::ReadFileBytes(out / (stem + ".gif")), preview::ActionGif(*action, options));
    EXPECT_EQ(testing::ReadFileBytes(out / (stem + ".png")),
              preview::ActionSheetPng(*action, options.scale));
  }
}

}  // namespace
}  // namespace orvane
