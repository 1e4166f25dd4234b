// A conversion writes each action's block to a temporary file beside the target as soon as it is
// stored. The file it leaves is the same whichever way it was written, and a conversion that
// ends early (a bad frame in a later action, a write that fails, a cancel) leaves the target
// and its folder as they were, with no handle open.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "platform/files.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFiles;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

const AnimationType& kType = kAnimationTypes[1];
const Bytes kOldTarget = {'o', 'l', 'd'};

// Actions 0, 1 and 3 with frames of a few colours (2 has none); returns the folder.
fs::path MakeSource(const fs::path& dir) {
  const fs::path source = dir / "source";
  fs::create_directories(source);
  WriteFile(source / "liste.txt", "0:1\nx:3\ny:-2\n3:0\nx:1\ny:1\n");
  const Bitmap a = testing::BitmapFromRows({"ab..", ".ba.", "..ab"}, "ab", {0x0000F8, 0x00F800});
  const Bitmap b = testing::BitmapFromRows({"c.c", "ccc"}, "c", {0xF80000});
  testing::WriteBmp(source / "0_0.bmp", a);
  testing::WriteBmp(source / "0_1.bmp", b);
  testing::WriteBmp(source / "1_0.bmp", b);
  testing::WriteBmp(source / "3_0.bmp", a);
  testing::WriteBmp(source / "3_1.bmp", a);
  return source;
}

// The file's bytes as the stores assemble them in memory, with no file written.
Bytes AssembledInMemory(const fs::path& source) {
  IndexStream index;
  DataStream data;
  LoadAnimation(SourceFolder(PathToUtf8(source)), kType, index, data, {}, {}, SystemFiles());
  return AssembleAnimation(kType, index, data, "in memory");
}

TEST(StreamedSave, TheFileIsTheSameWhicheverWayItIsWritten) {
  const TempDir dir;
  const fs::path source = MakeSource(dir.path());
  const Bytes expected = AssembledInMemory(source);
  struct Way {
    const char* name;
    std::optional<PipelineShape> shape;
    std::function<void(testing::FaultyRawFiles&)> inject;
    bool secondName;           // the target has another name: written in place, after the load
    int reductionThreads = 0;  // colours reduced (none here needs it) on this many threads
  };
  const Way ways[] = {
      {"one thread", PipelineShape::kOneThread, nullptr, false},
      {"whole actions on workers", PipelineShape::kActionsOnEveryCore, nullptr, false},
      {"reading ahead", PipelineShape::kReadAhead, nullptr, false},
      {"writes cut short", PipelineShape::kOneThread,
       [](testing::FaultyRawFiles& raw) { raw.LimitWriteCalls(7); }, false},
      {"a target with a second name", std::nullopt, nullptr, true},
      {"colours reduced on two threads", PipelineShape::kOneThread, nullptr, false, 2},
      {"colours reduced on the loading thread", PipelineShape::kOneThread, nullptr, false, 1},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const fs::path target = dir / (std::string(way.name) + ".vd");
    if (way.secondName) {
      WriteFile(target, kOldTarget);
      fs::create_hard_link(target, dir / "second name.vd");
      // Where the system's library does not count a file's names (MinGW's), the layer cannot
      // tell that it has two and replaces it through a new file, as for one name.
      if (fs::hard_link_count(target) < 2) continue;
    }
    FaultyFiles faulty;
    if (way.inject) way.inject(faulty.raw);
    ConvertRequest request{PathToUtf8(source), kType, target, {}};
    request.options.shape = way.shape;
    request.options.reduceColors = way.reductionThreads > 0;
    request.options.reductionThreads = way.reductionThreads;
    const ConvertResult result = ConvertAnimation(request, {}, faulty.files);
    EXPECT_EQ(result.outcome, ConvertOutcome::kDone);
    EXPECT_EQ(result.frames, 5);
    EXPECT_EQ(result.bytes, expected.size());
    EXPECT_EQ(ReadFileBytes(target), expected);
    if (way.secondName) {
      EXPECT_EQ(ReadFileBytes(dir / "second name.vd"), expected);
    }
    EXPECT_EQ(faulty.raw.OpenHandles(), 0);
  }
}

TEST(StreamedSave, AConversionEndingEarlyLeavesTheTargetAsItWas) {
  const TempDir dir;      // the target's folder
  const TempDir sources;  // a source folder for each case
  const fs::path target = dir / "out.vd";
  const std::size_t fileSize = AssembledInMemory(MakeSource(sources.path())).size();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;  // the source, before the run
    std::function<void(testing::FaultyRawFiles&)> inject;
    bool cancelAtAction3;
    std::string error;  // empty: the run ends cancelled
  };
  std::vector<Case> cases = {
      {"a later action's frame is no picture",
       [](const fs::path& s) { WriteFile(s / "3_1.bmp", "not a picture"); }, nullptr, false,
       "3_1.bmp"},
      {"cancelled after the first actions are written", nullptr, nullptr, true, ""},
  };
  // A disk that fills up after any number of bytes, the file's head (written last) included.
  for (std::size_t limit = 0; limit < fileSize; limit += 1 + limit / 64) {
    cases.push_back({"writes fail after " + std::to_string(limit) + " bytes", nullptr,
                     [limit](testing::FaultyRawFiles& raw) { raw.FailWritesAfter(limit); }, false,
                     DisplayPath(target) + ": cannot write file (No space left on device)"});
  }
  for (const Case& c : cases) {
    for (const int reductionThreads : {0, 2}) {  // plain, and colours reduced on two threads
      SCOPED_TRACE(c.name + (reductionThreads > 0 ? ", colours reduced" : ""));
      const fs::path spoiled = MakeSource(sources / c.name);
      if (c.spoil) c.spoil(spoiled);
      WriteFile(target, kOldTarget);
      const std::vector<std::string> before = ListFolder(dir.path());
      FaultyFiles faulty;
      if (c.inject) c.inject(faulty.raw);
      std::atomic<bool> cancel{false};
      ConvertSinks sinks;
      // Progress comes before each action: at action 3, actions 0 and 1 are in the file.
      sinks.progress = [&](int percent) {
        if (c.cancelAtAction3 && percent >= 4 * 100 / kType.actionCount) cancel = true;
      };
      ConvertRequest request{PathToUtf8(spoiled), kType, target, {}};
      request.options.reduceColors = reductionThreads > 0;
      request.options.reductionThreads = reductionThreads;
      std::string error;
      std::optional<ConvertOutcome> outcome;
      try {
        outcome = ConvertAnimation(request, sinks, faulty.files, &cancel).outcome;
      } catch (const Error& e) {
        error = e.what();
      }
      if (c.error.empty()) {
        EXPECT_EQ(outcome, ConvertOutcome::kCancelled);
      } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
      }
      EXPECT_EQ(ReadFileBytes(target), kOldTarget);
      EXPECT_EQ(ListFolder(dir.path()), before);
      EXPECT_EQ(faulty.raw.OpenHandles(), 0);
      if (::testing::Test::HasFailure()) return;  // one broken case tells the story
    }
  }
}

}  // namespace
}  // namespace orvane
