// The two inflaters of the PNG reader on the image data of a 512 x 512 RGBA picture (a shaded
// gradient with a little noise, as stb_image_write compresses it): libdeflate's, into one
// buffer of the rows' size, against our streaming one, a row at a time. Reported as inflated
// bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "image/png_inflate.h"
#include "image/png_writer.h"
#include "image/png_zlib.h"

namespace orvane::bench {
namespace {

constexpr std::uint32_t kSide = 512;
constexpr std::size_t kStride = 1 + 4 * kSide;

// The zlib stream of the picture's PNG file (its one IDAT chunk, after the IHDR chunk).
std::vector<std::uint8_t> PictureStream() {
  std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    const std::size_t pixel = i / 4;
    const auto shade = static_cast<std::uint32_t>(pixel % kSide + pixel / kSide * (i % 4));
    rgba[i] = static_cast<std::uint8_t>(shade / 4 + ((noise >> 16) & 7));
  }
  const std::vector<std::uint8_t> file = EncodePngRgba(kSide, kSide, rgba);
  const std::size_t at = 8 + 25;  // signature, IHDR chunk
  const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                             (std::size_t{file[at + 2]} << 8) | file[at + 3];
  return std::vector<std::uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length);
}

void BM_InflateWhole(benchmark::State& state) {
  const std::vector<std::uint8_t> stream = PictureStream();
  std::vector<std::uint8_t> rows(kStride * kSide);
  for (auto _ : state) {
    if (png::Inflate(stream, rows) != png::Decoded::kDone) state.SkipWithError("not inflated");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_InflateWhole);

void BM_InflateByRows(benchmark::State& state) {
  const std::vector<std::uint8_t> stream = PictureStream();
  const std::span<const std::uint8_t> pieces[] = {stream};
  std::vector<std::uint8_t> row(kStride);
  for (auto _ : state) {
    png::StreamInflater inflater(pieces);
    for (std::uint32_t y = 0; y < kSide; ++y) {
      if (inflater.Fill(row) != png::Decoded::kDone) state.SkipWithError("not inflated");
      benchmark::DoNotOptimize(row.data());
    }
    if (inflater.Finish() != png::Decoded::kDone) state.SkipWithError("no sound end");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStride * kSide));
}
BENCHMARK(BM_InflateByRows);

}  // namespace
}  // namespace orvane::bench
