// Undoing Paeth rows of a 160 x 160 RGBA picture (the PNG workload's frames), two, four and
// eight rows at a time (four and eight with AVX2 where the processor has it). Reported as pixels
// per second; the rows are filtered again between iterations, outside the timing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "image/png_unfilter.h"

namespace orvane::bench {
namespace {

constexpr std::size_t kSide = 160;
constexpr std::size_t kRowBytes = 4 * kSide;

std::vector<std::uint8_t> FilteredRows() {
  std::vector<std::uint8_t> rows(kRowBytes * kSide);
  std::uint32_t noise = 1;
  for (auto& byte : rows) {
    noise = noise * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>((noise >> 16) & 7);
  }
  return rows;
}

std::span<std::uint8_t> Row(std::vector<std::uint8_t>& rows, std::size_t y) {
  return std::span(rows).subspan(y * kRowBytes, kRowBytes);
}

void BM_UnfilterPaethPairs(benchmark::State& state) {
  const std::vector<std::uint8_t> filtered = FilteredRows();
  std::vector<std::uint8_t> rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = filtered;
    state.ResumeTiming();
    png::UnfilterRow(4, 4, Row(rows, 0), {});
    for (std::size_t y = 1; y + 1 < kSide; y += 2) {
      png::UnfilterRows(4, 4, 4, Row(rows, y), Row(rows, y + 1), Row(rows, y - 1));
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSide * kSide));
}
BENCHMARK(BM_UnfilterPaethPairs);

void BM_UnfilterPaethFours(benchmark::State& state) {
  const std::vector<std::uint8_t> filtered = FilteredRows();
  std::vector<std::uint8_t> rows;
  const std::uint8_t filters[4] = {4, 4, 4, 4};
  for (auto _ : state) {
    state.PauseTiming();
    rows = filtered;
    state.ResumeTiming();
    png::UnfilterRow(4, 4, Row(rows, 0), {});
    for (std::size_t y = 1; y + 3 < kSide; y += 4) {
      const std::span<std::uint8_t> four[4] = {Row(rows, y), Row(rows, y + 1), Row(rows, y + 2),
                                               Row(rows, y + 3)};
      png::UnfilterFourRows(filters, 4, four, Row(rows, y - 1));
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSide * kSide));
}
BENCHMARK(BM_UnfilterPaethFours);

// Counts the rows it undoes (the first and 19 runs of eight), not the whole picture.
void BM_UnfilterPaethEights(benchmark::State& state) {
  const std::vector<std::uint8_t> filtered = FilteredRows();
  std::vector<std::uint8_t> rows;
  const std::uint8_t filters[8] = {4, 4, 4, 4, 4, 4, 4, 4};
  std::size_t rowsUndone = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rows = filtered;
    state.ResumeTiming();
    png::UnfilterRow(4, 4, Row(rows, 0), {});
    rowsUndone = 1;
    for (std::size_t y = 1; y + 7 < kSide; y += 8) {
      const std::span<std::uint8_t> eight[8] = {
          Row(rows, y),     Row(rows, y + 1), Row(rows, y + 2), Row(rows, y + 3),
          Row(rows, y + 4), Row(rows, y + 5), Row(rows, y + 6), Row(rows, y + 7)};
      png::UnfilterEightRows(filters, 4, eight, Row(rows, y - 1));
      rowsUndone += 8;
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rowsUndone * kSide));
}
BENCHMARK(BM_UnfilterPaethEights);

}  // namespace
}  // namespace orvane::bench
