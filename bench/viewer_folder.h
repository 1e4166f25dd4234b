#pragma once
// The viewer benchmarks' source folder: one action (type "Low", action 0) of shaded frames of
// 160 x 160 drawn pixels, 8 of them, as a modder's large sprites are.

#include <cstdint>
#include <filesystem>

namespace orvane::bench {

inline constexpr std::uint32_t kViewerFrameSide = 160;
inline constexpr int kViewerFrames = 8;

// Writes the folder under the system's temporary folder (once per process) and returns it.
const std::filesystem::path& ViewerFolder();

}  // namespace orvane::bench
