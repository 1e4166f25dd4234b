#pragma once
// BMP files of the benchmark frames in the forms the benchmarks read: 24-bit, 8-bit palette
// rows, RLE8, and 16-bit 5-6-5 bit fields. All bottom-up with a 40-byte info header.

#include <array>
#include <cstdint>
#include <vector>

#include "bench/workload_figure.h"

namespace orvane::bench {

using Colors = std::array<std::uint32_t, 256>;

std::vector<std::uint8_t> Bmp24(const IndexedFrame& frame, const Colors& colors);
std::vector<std::uint8_t> Bmp8(const IndexedFrame& frame, const Colors& colors);
// Runs of equal indices as encoded runs, stretches of three or more varying indices as
// absolute runs, an end-of-line after each row and an end-of-bitmap at the end.
std::vector<std::uint8_t> BmpRle8(const IndexedFrame& frame, const Colors& colors);
std::vector<std::uint8_t> Bmp16BitFields(const IndexedFrame& frame, const Colors& colors);

}  // namespace orvane::bench
