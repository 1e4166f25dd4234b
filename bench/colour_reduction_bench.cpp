// The colour reduction of whole actions (12 frames of 160 x 160, the shaded test actions) from
// their histograms, on one core: the time of one ReduceColours call.

#include <benchmark/benchmark.h>

#include <vector>

#include "conversion/colour_reduction.h"
#include "tests/support/shaded_actions.h"

namespace orvane::bench {
namespace {

using testing::ShadedScene;

void BM_ReduceColors(benchmark::State& state, ShadedScene scene) {
  ColorHistogram histogram;
  for (const Bitmap& frame : testing::ShadedAction(scene)) histogram.AddPixels(frame);
  state.counters["colours"] = histogram.Distinct();
  for (auto _ : state) {
    const ColorReduction reduction = ReduceColors(histogram);
    benchmark::DoNotOptimize(reduction.squaredError);
  }
}
BENCHMARK_CAPTURE(BM_ReduceColors, spheres, ShadedScene::kSpheres)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReduceColors, textured, ShadedScene::kTextured)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReduceColors, rainbow, ShadedScene::kRainbow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::bench
