#pragma once
// Private to the PNG reader: stb_image's PNG decoder and its zlib inflater, compiled in stb_png.cpp
// only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orvane::png {

// Largest single allocation stb_image may make, in bytes: the inflated rows of the largest
// 8-bit RGBA picture the reader takes (4 bytes per pixel plus a filter byte per row) fit.
// 16-bit pictures close to the pixel cap need twice that and are refused as too large.
inline constexpr std::size_t kMaxAllocation = std::size_t{5} << 28;

struct StbFree {
  void operator()(std::uint8_t* pixels) const;
};
using RgbaPixels = std::unique_ptr<std::uint8_t[], StbFree>;

// Decodes a PNG stream into 8-bit RGBA pixels (R, G, B, A bytes, top row first), the picture's
// size in `width` and `height`. On failure returns null and puts stb_image's short reason
// ("zlib corrupt", "not enough pixels", ...) in `failure`.
// REQUIRES: png.size() fits in an int.
RgbaPixels DecodeRgba(std::span<const std::uint8_t> png, std::uint32_t& width,
                      std::uint32_t& height, std::string& failure);

// Inflates the zlib stream `zlib` into `out` with stb_image's inflater, allocating nothing.
// True when the stream is sound and holds exactly out.size() bytes; false when it is corrupt,
// ends before `out` is full or holds more.
// REQUIRES: zlib.size() and out.size() fit in an int.
bool InflateExactly(std::span<const std::uint8_t> zlib, std::span<std::uint8_t> out);

}  // namespace orvane::png
