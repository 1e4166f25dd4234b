// The viewer's export on a thread of its own: its steps up to the total, a cancel at any step
// leaving the folder as it was, failures naming the file, and the viewer refusing a second
// export while one runs.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "platform/errors.h"
#include "tests/support/faulty_files.h"
#include "tests/support/test_support.h"
#include "ui/core/export_job.h"
#include "ui/core/viewer_model.h"

namespace orvane::viewer {
namespace {

namespace fs = std::filesystem;
using testing::BitmapFromRows;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteBmp;
using testing::WriteFile;

constexpr std::uint32_t kRed = 0x0000FF;

// Action 1 (type "Low"): three frames of one red pixel.
ViewerSource WriteFolder(const TempDir& dir) {
  for (int k = 0; k < 3; ++k) {
    WriteBmp(dir / ("1_" + std::to_string(k) + ".bmp"),
             BitmapFromRows({"...", ".R.", "..."}, "R", {kRed}));
  }
  WriteFile(dir / "liste.txt", "1:0\r\nx:1\r\ny:1\r\n1:1\r\nx:2\r\ny:1\r\n1:2\r\nx:1\r\ny:2\r\n");
  ViewerSource source;
  source.folder = SourceFolder(dir.text());
  source.type = *AnimationTypeAt(1);
  return source;
}

std::string Absolute(const fs::path& path) { return PathToUtf8(fs::absolute(path)); }

// Every step reported, in order.
struct Recorded {
  std::vector<ExportProgress> steps;
  ExportProgressSink Sink() {
    return [this](ExportProgress p) { steps.push_back(p); };
  }
};

// Progress climbs one report at a time to its total, for the pictures as converted and for
// centres edited since (converted again first, which adds its steps).
TEST(ExportJob, ProgressReachesTheTotalAndTheEndNamesTheFolder) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited centres" : "as converted");
    const TempDir dir;
    ViewerModel model(WriteFolder(dir));
    if (edited) model.MoveCenter(2, 0);
    const TempDir out;
    Recorded recorded;
    const ExportOutcome outcome =
        RunExport(model.ExportRequestFor(out / "sub"), SystemFiles(), recorded.Sink());
    EXPECT_EQ(outcome.end, ExportEnd::kDone);
    EXPECT_EQ(outcome.text,
              "Exported 2 files to " + Absolute(out / "sub") + ": action-1.gif and action-1.png");
    EXPECT_EQ(ListFolder(out / "sub"), (std::vector<std::string>{"action-1.gif", "action-1.png"}));
    ASSERT_FALSE(recorded.steps.empty());
    const std::size_t total = recorded.steps.front().total;
    EXPECT_EQ(recorded.steps.front().done, 0u);
    EXPECT_EQ(recorded.steps.back().done, total);
    // 3 GIF images, the sheet, moving in place; 3 frames' conversion when edited.
    EXPECT_EQ(total, 3 + 3 * 6 + 1 + (edited ? 3u : 0u));
    for (std::size_t i = 1; i < recorded.steps.size(); ++i) {
      EXPECT_LE(recorded.steps[i - 1].done, recorded.steps[i].done) << i;
      EXPECT_EQ(recorded.steps[i].total, total) << i;
    }
  }
}

// Cancelled after any step, the export writes nothing: files from before keep their bytes and
// no temporary file is left.
TEST(ExportJob, ACancelAtAnyStepLeavesTheFolderAsItWas) {
  const TempDir dir;
  ViewerModel model(WriteFolder(dir));
  model.MoveCenter(1, 0);  // the conversion's steps too
  const ExportRequest request = model.ExportRequestFor(dir / "out");
  Recorded all;
  RunExport(request, SystemFiles(), all.Sink());
  const std::size_t total = all.steps.back().total;
  for (std::size_t stopAt = 0; stopAt < total; ++stopAt) {
    SCOPED_TRACE(stopAt);
    const TempDir out;
    WriteFile(out / "action-1.gif", "old");
    ExportRequest here = request;
    here.directory = out.path();
    std::atomic<bool> cancel = false;
    const ExportOutcome outcome = RunExport(
        here, SystemFiles(), [&](ExportProgress p) { cancel = cancel || p.done >= stopAt; },
        &cancel);
    EXPECT_EQ(outcome.end, ExportEnd::kCancelled);
    EXPECT_EQ(outcome.text, "Export cancelled: nothing was written to " + Absolute(out.path()));
    EXPECT_EQ(ListFolder(out.path()), std::vector<std::string>{"action-1.gif"});
    EXPECT_EQ(ReadFileBytes(out / "action-1.gif"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // A folder the export made for itself goes again.
    here.directory = out / "new";
    cancel = false;
    RunExport(
        here, SystemFiles(), [&](ExportProgress p) { cancel = cancel || p.done >= stopAt; },
        &cancel);
    EXPECT_FALSE(fs::exists(out / "new"));
  }
}

// A write that fails, or a folder that cannot be made, ends the job with the file and reason.
TEST(ExportJob, FailuresNameTheFile) {
  const TempDir dir;
  ViewerModel model(WriteFolder(dir));
  const TempDir out;
  testing::FaultyFiles faulty;
  faulty.raw.FailWritesAfter(10);
  {
    ExportJob job(model.ExportRequestFor(out.path()), faulty.files, {});
    job.Wait();
    ASSERT_TRUE(job.Ended());
    EXPECT_EQ(job.Outcome().end, ExportEnd::kFailed);
    EXPECT_NE(job.Outcome().text.find("action-1.gif"), std::string::npos) << job.Outcome().text;
  }
  EXPECT_EQ(ListFolder(out.path()), std::vector<std::string>{});

  WriteFile(out / "a file", "x");
  ExportJob job(model.ExportRequestFor(out / "a file"), SystemFiles(), {});
  job.Wait();
  EXPECT_EQ(job.Outcome().end, ExportEnd::kFailed);
  EXPECT_NE(job.Outcome().text.find(Absolute(out / "a file") + ": cannot create folder"),
            std::string::npos)
      << job.Outcome().text;
}

// Holds the job's thread at its first step until released.
class FirstStepGate {
 public:
  void Arrive() {
    std::unique_lock lock(mutex_);
    if (arrived_) return;
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void WaitForArrival() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

// The viewer starts one export at a time, keeps showing (and reloading) meanwhile, and its
// Export button comes back once the outcome is taken; a job destroyed while it runs stops and
// leaves nothing.
TEST(ExportJob, TheViewerRunsOneExportAtATime) {
  const TempDir dir;
  ViewerModel model(WriteFolder(dir));
  const TempDir out;
  FirstStepGate gate;
  std::mutex mutex;
  std::condition_variable changed;
  int changes = 0;
  ASSERT_TRUE(model.StartExport(out / "a", [&] {
    gate.Arrive();
    const std::lock_guard lock(mutex);
    ++changes;
    changed.notify_all();
  }));
  gate.WaitForArrival();
  EXPECT_FALSE(model.Enabled(design::ViewerControlId::kExportButton));
  EXPECT_FALSE(model.StartExport(out / "b", {}));
  EXPECT_FALSE(model.FinishExport().has_value()) << "still running";
  gate.Release();
  model.Reload();  // beside the job, which keeps the pictures it started with
  model.StepForward();
  EXPECT_EQ(model.FrameIndex(), 1u);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return model.CurrentExport()->Ended(); });
  }
  const std::optional<ExportOutcome> outcome = model.FinishExport();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->end, ExportEnd::kDone);
  EXPECT_GT(changes, 2);
  EXPECT_TRUE(model.Enabled(design::ViewerControlId::kExportButton));
  EXPECT_EQ(ListFolder(out / "a"), (std::vector<std::string>{"action-1.gif", "action-1.png"}));
  EXPECT_FALSE(fs::exists(out / "b"));

  FirstStepGate held;
  auto job = std::make_unique<ExportJob>(model.ExportRequestFor(out / "c"), SystemFiles(),
                                         [&] { held.Arrive(); });
  held.WaitForArrival();
  job->Cancel();
  held.Release();
  job.reset();
  EXPECT_FALSE(fs::exists(out / "c")) << "the folder it made goes again";
}

}  // namespace
}  // namespace orvane::viewer
