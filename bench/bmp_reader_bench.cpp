// The BMP reader decoding 160 x 160 frames of the benchmark figure held in memory, in the forms
// frames come in: 24-bit, 8-bit palette rows, RLE8 and 16-bit bit fields; and 24-bit frames of
// the pixel-art and noise workloads (small frames of odd widths, and 160 x 160). Reported as
// pixels and file bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/workload_bmp.h"
#include "bench/workload_figure.h"
#include "bench/workload_styles.h"
#include "image/bmp_reader.h"
#include "image/bmp_writer.h"

namespace orvane::bench {
namespace {

constexpr std::uint32_t kSize = 160;

using FileMaker = std::vector<std::uint8_t> (*)(const IndexedFrame&, const Colors&);

void BM_DecodeBmp(benchmark::State& state, FileMaker make) {
  const std::vector<std::uint8_t> file = make(DrawFigure(0, 0, kSize), ActionColors(0));
  Bitmap bitmap;
  for (auto _ : state) {
    DecodeBmp(file, "bench.bmp", bitmap);
    benchmark::DoNotOptimize(bitmap.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK_CAPTURE(BM_DecodeBmp, rgb24, &Bmp24);
BENCHMARK_CAPTURE(BM_DecodeBmp, indexed8, &Bmp8);
BENCHMARK_CAPTURE(BM_DecodeBmp, rle8, &BmpRle8);
BENCHMARK_CAPTURE(BM_DecodeBmp, bitfields16, &Bmp16BitFields);

// 24-bit frames of a workload style: the first frame of several actions, whose sizes differ.
void BM_DecodeBmpStyle(benchmark::State& state, IndexedFrame (*draw)(int action)) {
  std::vector<std::vector<std::uint8_t>> files;
  std::int64_t pixels = 0;
  std::int64_t bytes = 0;
  for (int action = 0; action < 8; ++action) {
    const IndexedFrame frame = draw(action);
    files.push_back(Bmp24(frame, ActionColors(action)));
    pixels += std::int64_t{frame.width} * frame.height;
    bytes += static_cast<std::int64_t>(files.back().size());
  }
  Bitmap bitmap;
  for (auto _ : state) {
    for (const auto& file : files) {
      DecodeBmp(file, "bench.bmp", bitmap);
      benchmark::DoNotOptimize(bitmap.pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(BM_DecodeBmpStyle, pixelart, [](int action) { return DrawPixelArt(action, 0); });
BENCHMARK_CAPTURE(BM_DecodeBmpStyle, noise, [](int action) { return DrawNoise(action, 0, kSize); });

}  // namespace
}  // namespace orvane::bench
