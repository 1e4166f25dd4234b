// Loading with whole actions on worker threads: every shape of the pipeline (one thread, reading
// ahead, actions on 2 or 3 workers) gives the same stores, the same report and the same progress,
// raises the same failure (the first in action order), and stops at the cancel flag.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "conversion/anims.h"
#include "conversion/pipeline_shape.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::MakeBitmap;
using testing::TempDir;

constexpr int kLow = 1;  // 65 actions

struct Shape {
  const char* name;
  PipelineShape shape;
  int workers;
};

constexpr Shape kShapes[] = {
    {"one thread", PipelineShape::kOneThread, 0},
    {"read ahead", PipelineShape::kReadAhead, 0},
    {"actions on 1 worker", PipelineShape::kActionsOnEveryCore, 1},
    {"actions on 2 workers", PipelineShape::kActionsOnEveryCore, 2},
    {"actions on 3 workers", PipelineShape::kActionsOnEveryCore, 3},
};

fs::path FramePath(const TempDir& dir, int action, int frame, const char* extension = ".bmp") {
  return dir / (std::to_string(action) + "_" + std::to_string(frame) + extension);
}

// Frame `frame` of `action`: its size and colours tell it apart from every other frame.
void WriteFrame(const TempDir& dir, int action, int frame) {
  const auto colour = static_cast<std::uint32_t>(0x000008 + 0x080000 * action + 0x000800 * frame);
  testing::WriteBmp(FramePath(dir, action, frame),
                    MakeBitmap(static_cast<std::uint32_t>(3 + frame), 2, colour));
}

void WriteFrames(const TempDir& dir, int action, int count) {
  for (int frame = 0; frame < count; ++frame) WriteFrame(dir, action, frame);
}

void WriteBroken(const TempDir& dir, int action, int frame) {
  testing::WriteFile(FramePath(dir, action, frame), std::string_view("BM but no bitmap"));
}

// A frame of 300 distinct drawn colours: 45 of them find no palette slot.
void WriteTooColourful(const TempDir& dir, int action, int frame) {
  Bitmap bitmap = MakeBitmap(300, 1);
  for (std::uint32_t x = 0; x < 300; ++x) {
    bitmap.Row(0)[x] = ((x % 31 + 1) << 3) | ((x / 31 + 1) << 11);
  }
  testing::WriteBmp(FramePath(dir, action, frame), bitmap);
}

// Several actions with frames, actions without, a frame both .bmp and .png, an action whose
// colours run out of slots, an entry named like a frame that is a folder, a whole-action file
// passed over for the action's frame files, centres for some.
void WriteMixedSource(const TempDir& dir) {
  testing::WriteFile(dir / "liste.txt", std::string_view("0:1\nx:4\ny:-2\n7:2\nx:10\ny:20\n"));
  WriteFrames(dir, 0, 3);
  WriteFrames(dir, 1, 9);
  testing::WriteFile(dir / "1.gif", std::string_view("not read"));
  WriteFrames(dir, 3, 2);
  testing::WriteFile(FramePath(dir, 3, 1, ".png"), std::string_view("not read"));
  WriteFrames(dir, 4, 1);
  WriteTooColourful(dir, 4, 1);
  WriteFrames(dir, 7, 5);
  fs::create_directory(FramePath(dir, 7, 5));
  WriteFrames(dir, 8, 1);
  WriteTooColourful(dir, 40, 0);
  WriteFrames(dir, 64, 4);
}

struct Outcome {
  std::vector<std::uint8_t> index;
  std::vector<std::uint8_t> data;
  std::vector<int> progress;
  std::vector<std::string> messages;
  std::optional<LoadReport> report;
  std::string failure;  // the text raised, when the load failed
};

Outcome Load(const TempDir& dir, const Shape& shape, const std::atomic<bool>* cancel = nullptr,
             int cancelAtProgress = 0, std::atomic<bool>* flag = nullptr) {
  LoadOptions options;
  options.shape = shape.shape;
  options.actionWorkers = shape.workers;
  options.cancel = cancel;
  Outcome out;
  ByteStore index;
  ByteStore data;
  try {
    out.report = LoadAnimation(
        SourceFolder(dir.text()), *AnimationTypeAt(kLow), index, data,
        [&](int percent) {
          out.progress.push_back(percent);
          if (flag && static_cast<int>(out.progress.size()) == cancelAtProgress) *flag = true;
        },
        [&](const std::string& text) { out.messages.push_back(text); }, SystemFiles(), options);
  } catch (const std::exception& e) {
    out.failure = e.what();
  }
  out.index.assign(index.Bytes().begin(), index.Bytes().end());
  out.data.assign(data.Bytes().begin(), data.Bytes().end());
  return out;
}

void ExpectSameReport(const LoadReport& got, const LoadReport& expected) {
  EXPECT_EQ(got.problemCount, expected.problemCount);
  ASSERT_EQ(got.actionsOutOfSlots.size(), expected.actionsOutOfSlots.size());
  for (std::size_t i = 0; i < got.actionsOutOfSlots.size(); ++i) {
    const ActionColorReport& a = got.actionsOutOfSlots[i];
    const ActionColorReport& b = expected.actionsOutOfSlots[i];
    EXPECT_EQ(std::tuple(a.action, a.distinctColors, a.lostPixels),
              std::tuple(b.action, b.distinctColors, b.lostPixels));
  }
  EXPECT_EQ(got.framesWithBmpAndPng, expected.framesWithBmpAndPng);
  EXPECT_EQ(got.actionFilesNotRead, expected.actionFilesNotRead);
  EXPECT_EQ(got.entriesNotFrames, expected.entriesNotFrames);
  EXPECT_EQ(got.cancelled, expected.cancelled);
}

TEST(ActionsOnWorkers, EveryShapeGivesTheSameStoresAndReport) {
  TempDir dir;
  WriteMixedSource(dir);
  const Outcome expected = Load(dir, kShapes[0]);
  ASSERT_EQ(expected.failure, "");
  // The fixture shows what it is meant to.
  ASSERT_EQ(expected.report->framesWithBmpAndPng, (std::vector<std::pair<int, int>>{{3, 1}}));
  ASSERT_EQ(expected.report->actionsOutOfSlots.size(), 2u);
  ASSERT_EQ(expected.report->entriesNotFrames.size(), 1u);
  ASSERT_EQ(expected.report->actionFilesNotRead.size(), 1u);
  ASSERT_EQ(expected.messages.size(), 1u);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const Outcome got = Load(dir, shape);
    EXPECT_EQ(got.failure, "");
    ASSERT_TRUE(got.report);
    EXPECT_EQ(got.index, expected.index);
    EXPECT_EQ(got.data, expected.data);
    EXPECT_EQ(got.progress, expected.progress);
    EXPECT_EQ(got.messages, expected.messages);
    ExpectSameReport(*got.report, *expected.report);
  }
}

TEST(ActionsOnWorkers, TheFirstFailureInActionOrderWins) {
  struct Case {
    const char* name;
    void (*spoil)(const TempDir&);
  };
  const Case cases[] = {
      {"a bad frame in the middle of an action",
       [](const TempDir& dir) { WriteBroken(dir, 1, 4); }},
      {"two actions fail, the later one at its first frame",
       [](const TempDir& dir) {
         WriteBroken(dir, 1, 8);
         WriteBroken(dir, 7, 0);
       }},
      {"a frame too wide to encode before a file that is no bitmap",
       [](const TempDir& dir) {
         testing::WriteBmp(FramePath(dir, 3, 0), MakeBitmap(1025, 1, 0x000008));
         WriteBroken(dir, 64, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMixedSource(dir);
    c.spoil(dir);
    const Outcome expected = Load(dir, kShapes[0]);
    ASSERT_NE(expected.failure, "");
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(shape.name);
      const Outcome got = Load(dir, shape);
      EXPECT_EQ(got.failure, expected.failure);
      EXPECT_EQ(got.progress, expected.progress);
    }
  }
}

// Set at any progress call (2 and 3 come before actions without frames), the cancel flag ends the
// load as cancelled, after the same progress calls, whatever the shape.
TEST(ActionsOnWorkers, StopsAtTheCancelFlag) {
  TempDir dir;
  WriteMixedSource(dir);
  for (const int cancelAt : {1, 3, 9, 65}) {
    std::vector<int> expectedProgress;
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(shape.name) + ", cancelled at progress call " +
                   std::to_string(cancelAt));
      std::atomic<bool> cancel{false};
      const Outcome got = Load(dir, shape, &cancel, cancelAt, &cancel);
      EXPECT_EQ(got.failure, "");
      ASSERT_TRUE(got.report);
      EXPECT_TRUE(got.report->cancelled);
      EXPECT_EQ(got.messages.size(), 0u);
      if (shape.shape == PipelineShape::kOneThread) expectedProgress = got.progress;
      EXPECT_EQ(got.progress, expectedProgress);
    }
  }
}

}  // namespace
}  // namespace orvane
