// The viewer's frame step at every zoom: composing the whole enlarged picture against composing
// only the part a window shows (the picture area's 676 x 396 pixels at 96 dpi). Frames of
// 160 x 160 drawn pixels, 8 to an action, as a modder's large sprites are.
//
//   build-bench/bench/orvane_viewer_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "bench/viewer_folder.h"
#include "conversion/vd_format.h"
#include "ui/core/viewer_design.h"
#include "ui/core/viewer_model.h"

namespace {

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

void BM_StepComposingThePartInView(benchmark::State& state) {
  ViewerModel model = OpenAtZoom(static_cast<int>(state.range(0)));
  namespace vd = orvane::viewer::design;
  const vd::ViewerBounds area = vd::ViewerDesign(vd::ViewerControlId::kPicture).bounds;
  // The view centred on the centre marker, as the window keeps it.
  const auto [cx, cy] = model.CenterInPicture();
  const orvane::viewer::PictureRect part{
      std::max(0, cx - area.width / 2), std::max(0, cy - area.height / 2),
      static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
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

}  // namespace
