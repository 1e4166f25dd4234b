#pragma once
// Private to the PNG reader: undoing the row filters of 8-bit RGB and RGBA pictures, one pixel's
// samples at a time (SSE2 where the compiler targets it; runs of Paeth rows four or eight at a
// time with AVX2 where the processor has it).

#include <cstdint>
#include <span>

namespace orvane::png {

// Undoes one row's filter in place. `samples` is the row after its filter byte, `bytesPerPixel`
// samples a pixel; `prior` is the row above it, already undone, or empty for the first row
// (whose row above counts as zeros).
// REQUIRES: bytesPerPixel is 3 or 4; samples.size() is a multiple of it; prior is empty or as
// long as samples.
// Returns false, the row left partly undone, when `filter` is no filter type (above 4).
bool UnfilterRow(std::uint8_t filter, int bytesPerPixel, std::span<std::uint8_t> samples,
                 std::span<const std::uint8_t> prior);

// Undoes two rows' filters in place, as UnfilterRow on `upper` and then on `lower` (whose row
// above is `upper`) would; two Paeth rows below a row are undone together, faster.
// REQUIRES: as UnfilterRow, for both rows; `lower` is as long as `upper`.
// Returns false, the rows left partly undone, when either filter is no filter type.
bool UnfilterRows(std::uint8_t upperFilter, std::uint8_t lowerFilter, int bytesPerPixel,
                  std::span<std::uint8_t> upper, std::span<std::uint8_t> lower,
                  std::span<const std::uint8_t> prior);

// Undoes four rows' filters in place, as UnfilterRow on each in turn (each row's row above being
// the one before it, the first's `prior`) would; four Paeth rows below a row are undone together
// where the processor has AVX2, faster than two pairs.
// REQUIRES: as UnfilterRows, for every row; every row as long as rows[0].
// Returns false, the rows left partly undone, when a filter is no filter type.
bool UnfilterFourRows(std::span<const std::uint8_t, 4> filters, int bytesPerPixel,
                      std::span<const std::span<std::uint8_t>, 4> rows,
                      std::span<const std::uint8_t> prior);

// Undoes eight rows' filters in place, as UnfilterFourRows on the first four and then on the
// last four would; eight Paeth rows of 4-byte pixels, 64 or more a row (the picture's first
// rows too), are undone together where the processor has AVX2, faster than two runs of four.
// REQUIRES: as UnfilterFourRows, for every row.
// Returns false, the rows left partly undone, when a filter is no filter type.
bool UnfilterEightRows(std::span<const std::uint8_t, 8> filters, int bytesPerPixel,
                       std::span<const std::span<std::uint8_t>, 8> rows,
                       std::span<const std::uint8_t> prior);

}  // namespace orvane::png
