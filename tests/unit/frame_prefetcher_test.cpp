// Loading with the frames read and decoded on a second thread, ahead of the encoder: the frames
// reach the encoder in order however far the reading runs ahead, and the first failure in the
// order of the walk (actions in turn, frames in turn) is the one raised, with nothing reported
// after it; the same with every frame read on the calling thread. Which of the two a load takes,
// from the cores it may use.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/pipeline_shape.h"
#include "platform/machine_share.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::MakeBitmap;
using testing::TempDir;

constexpr int kLow = 1;  // 65 actions
constexpr std::uint32_t kDrawn = 0x000008;

fs::path FramePath(const TempDir& dir, int action, int frame) {
  return dir / (std::to_string(action) + "_" + std::to_string(frame) + ".bmp");
}

void WriteFrame(const TempDir& dir, int action, int frame, const Bitmap& bitmap) {
  testing::WriteBmp(FramePath(dir, action, frame), bitmap);
}

void WriteBroken(const TempDir& dir, int action, int frame) {
  testing::WriteFile(FramePath(dir, action, frame), std::string_view("BM but no bitmap"));
}

// An RGBA PNG file of `width` x 9 pixels with rows of every filter type (four Paeth rows below
// a row among them), or with `badFilter` as its last row's filter type; pixel (x, y) is drawn in
// multiples of 8 unless it is one of the transparent ones.
testing::PngPicture PngFrame(std::uint32_t width, int badFilter = 0) {
  testing::PngPicture png{width, 9, 6, 8, false, {}, {}, {}};
  png.rowFilters = {4, 1, 3, 2, 4, 4, 4, 4, badFilter > 0 ? badFilter : 0};
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool transparent = (x + y) % 5 == 0;
      for (const std::uint32_t channel : {x * 8, y * 16, (x * y) % 32 * 8}) {
        png.samples.push_back(static_cast<std::uint16_t>(channel & 0xF8));
      }
      png.samples.push_back(transparent ? 0 : 255);
    }
  }
  return png;
}

// The picture PngFrame(width) stands for.
Bitmap PngFramePixels(std::uint32_t width) {
  const testing::PngPicture png = PngFrame(width);
  Bitmap bitmap = MakeBitmap(width, png.height);
  for (std::uint32_t y = 0; y < png.height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint16_t* rgba = &png.samples[4 * (std::size_t{y} * width + x)];
      bitmap.Row(y)[x] = rgba[3] < 128 ? 0u : rgba[0] | rgba[1] << 8 | rgba[2] << 16;
    }
  }
  return bitmap;
}

// 1025 drawn pixels in a row: the encoder refuses it.
void WriteUnencodable(const TempDir& dir, int action, int frame) {
  WriteFrame(dir, action, frame, MakeBitmap(1025, 1, kDrawn));
}

// Frames 0..count-1 of `action`, frame k being 1 + k pixels wide, so its width tells it apart.
void WriteFrames(const TempDir& dir, int action, int count) {
  for (int k = 0; k < count; ++k) WriteFrame(dir, action, k, MakeBitmap(1 + k, 1, kDrawn));
}

struct Loaded {
  ByteStore index;
  ByteStore data;
  std::vector<int> progress;
  std::vector<std::string> messages;
};

constexpr PipelineShape kShapes[] = {PipelineShape::kReadAhead, PipelineShape::kOneThread};

std::string ShapeName(PipelineShape shape) {
  return shape == PipelineShape::kReadAhead ? "read ahead" : "one thread";
}

void Load(const TempDir& dir, Loaded& out, PipelineShape shape = PipelineShape::kReadAhead) {
  LoadOptions options;
  options.shape = shape;
  LoadAnimation(
      SourceFolder(dir.text()), *AnimationTypeAt(kLow), out.index, out.data,
      [&](int percent) { out.progress.push_back(percent); },
      [&](const std::string& text) { out.messages.push_back(text); }, SystemFiles(), options);
}

// The widths of the frames of `action`'s block, in the order of its frame offset table.
std::vector<int> FrameWidths(const Loaded& loaded, int action) {
  const std::uint8_t* record = loaded.index.Data() + static_cast<std::size_t>(action) * 12;
  const std::uint8_t* block = loaded.data.Data() + LoadI32(record);
  const std::uint32_t count = LoadU32(block + 512);
  std::vector<int> widths;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t offset = LoadU32(block + 516 + 4 * k);
    widths.push_back(LoadU16(block + 512 + offset + 4));
  }
  return widths;
}

std::vector<std::uint8_t> Bytes(const ByteStore& store) {
  return {store.Data(), store.Data() + store.Size()};
}

std::vector<int> Widths(int count) {
  std::vector<int> widths;
  for (int k = 0; k < count; ++k) widths.push_back(1 + k);
  return widths;
}

TEST(PrefetchedLoad, FramesReachTheEncoderInOrder) {
  // More frames per action than the reading runs ahead, actions with and without frames, and
  // an action of one frame between longer ones.
  TempDir dir;
  testing::WriteFile(dir / "liste.txt", std::string_view(""));
  WriteFrames(dir, 0, 16);
  WriteFrames(dir, 2, 1);
  WriteFrames(dir, 3, 11);
  WriteFrames(dir, 64, 7);
  for (const PipelineShape shape : kShapes) {
    SCOPED_TRACE(ShapeName(shape));
    Loaded loaded;
    Load(dir, loaded, shape);
    EXPECT_EQ(FrameWidths(loaded, 0), Widths(16));
    EXPECT_EQ(FrameWidths(loaded, 2), Widths(1));
    EXPECT_EQ(FrameWidths(loaded, 3), Widths(11));
    EXPECT_EQ(FrameWidths(loaded, 64), Widths(7));
    EXPECT_EQ(loaded.progress.size(), 65u);
  }
}

// PNG frames, whose decoding the reading thread and the encoder's share when reading ahead: the
// same file in both shapes as from the same pictures in BMP files.
TEST(PrefetchedLoad, PngFramesLoadAsTheSamePicturesInBmpFiles) {
  TempDir png;
  TempDir bmp;
  for (const TempDir* dir : {&png, &bmp}) testing::WriteFile(*dir / "liste.txt", "");
  for (int action : {0, 2}) {
    for (int k = 0; k < 11; ++k) {
      const auto width = static_cast<std::uint32_t>(1 + k);
      const std::string name = std::to_string(action) + "_" + std::to_string(k);
      testing::WriteFile(png / (name + ".png"), testing::EncodePng(PngFrame(width)));
      testing::WriteBmp(bmp / (name + ".bmp"), PngFramePixels(width));
    }
  }
  Loaded expected;
  Load(bmp, expected, PipelineShape::kOneThread);
  for (const PipelineShape shape : kShapes) {
    SCOPED_TRACE(ShapeName(shape));
    Loaded loaded;
    Load(png, loaded, shape);
    EXPECT_EQ(FrameWidths(loaded, 2), Widths(11));
    EXPECT_EQ(Bytes(loaded.index), Bytes(expected.index));
    EXPECT_EQ(Bytes(loaded.data), Bytes(expected.data));
  }
}

TEST(PrefetchedLoad, LargeFramesReachTheEncoderInOrder) {
  // Frames of almost 5 MB of pixels each, so the reading stops early for memory, not for the
  // number of frames ahead. Frame k holds one drawn pixel at (200 + k, 200 + k).
  TempDir dir;
  testing::WriteFile(dir / "liste.txt", std::string_view(""));
  constexpr int kFrames = 7;
  constexpr std::uint32_t kSide = 1100;
  for (int k = 0; k < kFrames; ++k) {
    Bitmap bitmap = MakeBitmap(kSide, kSide);
    bitmap.Row(200 + k)[200 + k] = kDrawn;
    WriteFrame(dir, 0, k, bitmap);
  }
  Loaded loaded;
  Load(dir, loaded);
  const std::uint8_t* block = loaded.data.Data() + LoadI32(loaded.index.Data());
  ASSERT_EQ(LoadU32(block + 512), static_cast<std::uint32_t>(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    const std::uint32_t offset = LoadU32(block + 516 + 4 * k);
    const RunHeader run = RunHeader::Unpack(LoadU32(block + 512 + offset + 8));
    EXPECT_EQ(run.xField, 200 + k) << "frame " << k;
  }
}

enum class Kind { kBitmap, kEncode };

struct FailureCase {
  const char* name;
  std::function<void(const TempDir&)> setUp;
  Kind kind;
  int failingAction;  // the frame whose file the error must name
  int failingFrame;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PrefetchedLoadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PrefetchedLoadFailure, TheFirstFailureInTheWalkIsRaisedAndNothingAfterIt) {
  const FailureCase& c = GetParam();
  TempDir dir;
  testing::WriteFile(dir / "liste.txt", std::string_view(""));
  c.setUp(dir);
  for (const PipelineShape shape : kShapes) {
    SCOPED_TRACE(ShapeName(shape));
    Loaded loaded;
    try {
      Load(dir, loaded, shape);
      ADD_FAILURE() << "the load succeeded";
    } catch (const Error& error) {
      const bool rightKind = c.kind == Kind::kBitmap
                                 ? dynamic_cast<const BitmapError*>(&error) != nullptr
                                 : dynamic_cast<const EncodeError*>(&error) != nullptr;
      EXPECT_TRUE(rightKind) << error.what();
      const std::string file = DisplayPath(FramePath(dir, c.failingAction, c.failingFrame)) + ": ";
      EXPECT_EQ(std::string(error.what()).substr(0, file.size()), file) << error.what();
    }
    // Progress up to the failing action only; no colour message, although action 0 lost colours.
    std::vector<int> progress;
    for (int q = 0; q <= c.failingAction; ++q) progress.push_back((q + 1) * 100 / 65);
    EXPECT_EQ(loaded.progress, progress);
    EXPECT_TRUE(loaded.messages.empty());
  }
}

// Action 0: 300 distinct colours in one frame (red and green from x), so a finished load would
// show the colour message.
void WriteCrowdedAction0(const TempDir& dir) {
  Bitmap bitmap = MakeBitmap(300, 1);
  for (std::uint32_t x = 0; x < 300; ++x)
    bitmap.Row(0)[x] = (8 + 8 * (x % 30)) | (8 * (x / 30)) << 8;
  WriteFrame(dir, 0, 0, bitmap);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrefetchedLoadFailure,
                         ::testing::Values(
                             // The encoder fails on a frame whose followers cannot be read, while
                             // the reading thread waits for room: the encoder's failure is raised.
                             FailureCase{"EncodeFailureBeforeUnreadableFrames",
                                         [](const TempDir& dir) {
                                           WriteCrowdedAction0(dir);
                                           WriteFrames(dir, 1, 2);
                                           WriteUnencodable(dir, 1, 2);
                                           for (int k = 3; k < 16; ++k) WriteBroken(dir, 1, k);
                                         },
                                         Kind::kEncode, 1, 2},
                             // A frame that cannot be read before one the encoder would refuse.
                             FailureCase{"UnreadableFrameBeforeEncodeFailure",
                                         [](const TempDir& dir) {
                                           WriteCrowdedAction0(dir);
                                           WriteFrames(dir, 1, 1);
                                           WriteBroken(dir, 1, 1);
                                           WriteUnencodable(dir, 1, 2);
                                         },
                                         Kind::kBitmap, 1, 1},
                             // A PNG frame with an unknown filter type in its last row (found
                             // when its rows are undone, on the encoder's side when reading
                             // ahead), with unreadable frames after it.
                             FailureCase{"PngFrameWithAnUnknownFilterBeforeUnreadableFrames",
                                         [](const TempDir& dir) {
                                           WriteCrowdedAction0(dir);
                                           WriteFrames(dir, 1, 2);
                                           testing::WriteFile(FramePath(dir, 1, 2),
                                                              testing::EncodePng(PngFrame(6, 7)));
                                           for (int k = 3; k < 16; ++k) WriteBroken(dir, 1, k);
                                         },
                                         Kind::kBitmap, 1, 2},
                             // The first frame of a later action, with unreadable actions after it.
                             FailureCase{"UnreadableFirstFrameOfALaterAction",
                                         [](const TempDir& dir) {
                                           WriteCrowdedAction0(dir);
                                           WriteFrames(dir, 3, 9);
                                           WriteBroken(dir, 5, 0);
                                           WriteUnencodable(dir, 6, 0);
                                           WriteBroken(dir, 7, 0);
                                         },
                                         Kind::kBitmap, 5, 0}),
                         [](const auto& info) { return info.param.name; });

struct ShapeCase {
  const char* name;
  MachineShare share;
  PipelineShape expected;
};

TEST(PipelineShape, WorksOnActionsApartWhereTwoCoresMayBeUsedUnlessOtherWorkLeavesJustOne) {
  using enum PipelineShape;
  const ShapeCase cases[] = {
      {"one core", {1, 1, 0}, kOneThread},
      {"one core, busy", {1, 1, 3}, kOneThread},
      {"two cores", {2, 2, 0}, kActionsOnEveryCore},
      {"two cores, one busy", {2, 2, 1}, kOneThread},
      {"two cores, both busy", {2, 2, 2}, kActionsOnEveryCore},
      {"two cores, crowded", {2, 2, 7}, kActionsOnEveryCore},
      {"two cores, pinned to one", {2, 1, 0}, kOneThread},
      {"eight cores, allowed two", {8, 2, 0}, kActionsOnEveryCore},
      {"eight cores, allowed one", {8, 1, 0}, kOneThread},
      {"eight cores, seven busy", {8, 8, 7}, kOneThread},
      {"eight cores, six busy", {8, 8, 6}, kActionsOnEveryCore},
      {"sixty-four cores", {64, 64, 0}, kActionsOnEveryCore},
  };
  for (const ShapeCase& c : cases) {
    EXPECT_EQ(ChoosePipelineShape(c.share), c.expected) << c.name;
  }
}

TEST(PipelineShape, TheLookAtTheMachineGivesPlausibleFigures) {
  const MachineShare share = LookAtMachine();
  EXPECT_GE(share.cores, 1);
  EXPECT_GE(share.usableCores, 1);
  EXPECT_LE(share.usableCores, share.cores);
  EXPECT_GE(share.othersRunning, 0);
}

}  // namespace
}  // namespace orvane
