// The BMP reader decoding 160 x 160 frames of the benchmark figure held in memory, in the forms
// frames come in: 24-bit, 8-bit palette rows, RLE8 and 16-bit bit fields. Reported as pixels
// and file bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/workload_bmp.h"
#include "bench/workload_figure.h"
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

}  // namespace
}  // namespace orvane::bench
