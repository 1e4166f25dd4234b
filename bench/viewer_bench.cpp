// The viewer's frame step at every zoom: composing the whole enlarged picture against composing
// only the part a window shows (the picture area at 96 dpi), with the onion skin's one frame
// before and after; and the part in view at zoom 16 without the onion skin and with 1, 2 and 3
// frames before and after. Frames of 160 x 160 drawn pixels, 8 to an action, as a modder's large
// sprites are.
// Then Export on its thread: how long it takes, what a frame step costs while it runs, and how
// long a cancel waits for the thread at worst (a cancel during the sheet's PNG, the one step that
// cannot stop).
//
//   build-bench/bench/orvane_viewer_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdint>
#include <filesystem>

#include "bench/viewer_folder.h"
#include "conversion/vd_format.h"
#include "ui/core/viewer_design.h"
#include "ui/core/export_job.h"
#include "ui/core/viewer_model.h"

namespace {

namespace fs = std::filesystem;
using orvane::viewer::ViewerModel;

ViewerModel OpenAtZoom(int zoom) {
  orvane::viewer::ViewerSource source;
  source.folder = orvane::SourceFolder(orvane::bench::ViewerFolder().string());
  source.type = *orvane::AnimationTypeAt(1);
  ViewerModel model(source);
  model.SetZoom(zoom);
  model.SetOnionSkin(true);
  return model;
}

void BM_StepComposingTheWholePicture(benchmark::State& state) {
  ViewerModel model = OpenAtZoom(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    model.StepForward();
    benchmark::DoNotOptimize(model.Compose().rgba.data());
  }
}

// The part of the picture area's size the window shows, centred on the centre marker as the
// window keeps it.
orvane::viewer::PictureRect PartInView(const ViewerModel& model) {
  namespace vd = orvane::viewer::design;
  const vd::ViewerBounds area = vd::ViewerDesign(vd::ViewerControlId::kPicture).bounds;
  const auto [cx, cy] = model.CenterInPicture();
  return {std::max(0, cx - area.width / 2), std::max(0, cy - area.height / 2),
          static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
}

void BM_StepComposingThePartInView(benchmark::State& state) {
  ViewerModel model = OpenAtZoom(static_cast<int>(state.range(0)));
  const orvane::viewer::PictureRect part = PartInView(model);
  for (auto _ : state) {
    model.StepForward();
    benchmark::DoNotOptimize(model.ComposePart(part).rgba.data());
  }
}

// Argument: the onion skin's frames before and after (0: off), at zoom 16.
void BM_StepComposingThePartInViewByOnionFrames(benchmark::State& state) {
  ViewerModel model = OpenAtZoom(16);
  const int frames = static_cast<int>(state.range(0));
  model.SetOnionSkin(frames > 0);
  model.SetOnionFrames(frames);
  const orvane::viewer::PictureRect part = PartInView(model);
  for (auto _ : state) {
    model.StepForward();
    benchmark::DoNotOptimize(model.ComposePart(part).rgba.data());
  }
}

BENCHMARK(BM_StepComposingTheWholePicture)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepComposingThePartInView)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_StepComposingThePartInViewByOnionFrames)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

fs::path ExportFolder() { return fs::temp_directory_path() / "orvane-viewer-bench-export"; }

// The whole export of the action (wall time: the work is on the job's thread).
void BM_ExportOnItsThread(benchmark::State& state) {
  const ViewerModel model = OpenAtZoom(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    orvane::viewer::ExportJob job(model.ExportRequestFor(ExportFolder()), orvane::SystemFiles(),
                                  {});
    job.Wait();
  }
}

// A frame step (the part in view) while an export at zoom 16 runs beside it, started again
// whenever it ends.
void BM_StepWhileExporting(benchmark::State& state) {
  ViewerModel model = OpenAtZoom(16);
  const orvane::viewer::PictureRect part = PartInView(model);
  std::unique_ptr<orvane::viewer::ExportJob> job;
  for (auto _ : state) {
    if (!job || job->Ended()) {
      state.PauseTiming();
      job = std::make_unique<orvane::viewer::ExportJob>(model.ExportRequestFor(ExportFolder()),
                                                        orvane::SystemFiles(), nullptr);
      state.ResumeTiming();
    }
    model.StepForward();
    benchmark::DoNotOptimize(model.ComposePart(part).rgba.data());
  }
}

// From Cancel to the thread's end, the cancel coming as the sheet begins (its PNG cannot stop).
void BM_CancelDuringTheSheet(benchmark::State& state) {
  const ViewerModel model = OpenAtZoom(16);
  for (auto _ : state) {
    state.PauseTiming();
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> sheetBegun = false;
    orvane::viewer::ExportJob* running = nullptr;
    orvane::viewer::ExportJob job(
        model.ExportRequestFor(ExportFolder()), orvane::SystemFiles(), [&] {
          const std::lock_guard lock(mutex);
          if (running && running->Progress().done >= orvane::bench::kViewerFrames) {
            sheetBegun = true;
            changed.notify_all();
          }
        });
    {
      std::unique_lock lock(mutex);
      running = &job;
      changed.wait(lock, [&] { return sheetBegun.load(); });
    }
    state.ResumeTiming();
    job.Cancel();
    job.Wait();
  }
}

BENCHMARK(BM_ExportOnItsThread)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StepWhileExporting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CancelDuringTheSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
