// The frame encoder on a 160 x 160 frame of the benchmark figure (about 200 colours on white),
// and on the pixel-art and noise frames, from 24-bit colours. Reported as pixels per second on
// one core.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/workload_figure.h"
#include "bench/workload_styles.h"
#include "conversion/anims.h"

namespace orvane::bench {
namespace {

constexpr std::uint32_t kSize = 160;
constexpr int kFramesPerAction = 12;

// Steady state: the action's colours already have their slots, as for every frame after the
// first few of an action.
void BM_EncodeFrame(benchmark::State& state) {
  const Bitmap bitmap = ToBitmap(DrawFigure(0, 0, kSize), ActionColors(0));
  Palette palette;
  palette.Reset();
  std::uint64_t problems = 0;
  ByteStore area;
  EncodeFrame(bitmap, {80, 150}, palette, problems, area, "bench");
  for (auto _ : state) {
    area.Clear();
    EncodeFrame(bitmap, {80, 150}, palette, problems, area, "bench");
    benchmark::DoNotOptimize(area.Data());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_EncodeFrame);

// A whole action: a fresh palette, then 12 frames into one frame area.
void BM_EncodeAction(benchmark::State& state) {
  const auto colors = ActionColors(0);
  std::vector<Bitmap> frames;
  for (int k = 0; k < kFramesPerAction; ++k)
    frames.push_back(ToBitmap(DrawFigure(0, k, kSize), colors));
  Palette palette;
  std::uint64_t problems = 0;
  ByteStore area;
  for (auto _ : state) {
    palette.Reset();
    area.Clear();
    for (const Bitmap& frame : frames)
      EncodeFrame(frame, {80, 150}, palette, problems, area, "bench");
    benchmark::DoNotOptimize(area.Data());
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerAction * kSize * kSize);
}
BENCHMARK(BM_EncodeAction);

// Steady state on the frames users bring: dithered pixel art (a colour change every pixel or
// two) and noise (a new colour at every pixel).
void BM_EncodeStyle(benchmark::State& state, const IndexedFrame& frame) {
  const Bitmap bitmap = ToBitmap(frame, ActionColors(0));
  const Center center{static_cast<std::int32_t>(frame.width / 2),
                      static_cast<std::int32_t>(frame.height - 4)};
  Palette palette;
  palette.Reset();
  std::uint64_t problems = 0;
  ByteStore area;
  EncodeFrame(bitmap, center, palette, problems, area, "bench");
  for (auto _ : state) {
    area.Clear();
    EncodeFrame(bitmap, center, palette, problems, area, "bench");
    benchmark::DoNotOptimize(area.Data());
  }
  state.SetItemsProcessed(state.iterations() * frame.width * frame.height);
}
BENCHMARK_CAPTURE(BM_EncodeStyle, pixelart, DrawPixelArt(0, 0));
BENCHMARK_CAPTURE(BM_EncodeStyle, noise, DrawNoise(0, 0, kSize));

}  // namespace
}  // namespace orvane::bench
