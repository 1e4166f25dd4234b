#pragma once
// An action's frames as files: an animated GIF (one frame after another, looping forever) and a
// PNG sprite sheet (the frames left to right in a grid). Both show the frames on the action's
// canvas (action_preview.h), the background transparent and lost pixels magenta.
//
// The GIF's colour table is the action's palette: GIF index i is palette entry i widened to
// 8 bits, index 0 is the transparent one, so no colour changes. Magenta, for pixels whose colour
// found no palette slot, takes the first entry the action does not use when there is one (the
// palette's count is not full). When all 256 entries are used, a frame with lost pixels gets a
// table of its own, the global one with magenta in place of an entry that frame does not use.
// A frame that itself uses all 255 colours and has lost pixels is written as two GIF images:
// its colours (kept on the screen, no delay), then its magenta pixels over them (the delay, then
// cleared); players that honour a delay of 0 show the two as one frame.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "preview/action_preview.h"

namespace orvane::preview {

inline constexpr int kMaxScale = 16;
inline constexpr int kSheetColumns = 16;
inline constexpr int kMaxDelayMilliseconds = 655350;  // 65535 hundredths of a second
// The largest picture made: one GIF frame, or the whole sheet (8192 x 8192 pixels, 256 MiB).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{8192} * 8192;

struct RenderOptions {
  int scale = 1;                // 1..kMaxScale: each pixel becomes scale x scale
  int delayMilliseconds = 100;  // 0..kMaxDelayMilliseconds; stored rounded to 1/100 s
};

// Throw Error, as ActionGif and ActionSheet would, when the picture would be too large; nothing
// is made. REQUIRES: options within the ranges above.
void CheckGifSize(const ActionPreview& action, const RenderOptions& options);
void CheckSheetSize(const ActionPreview& action, int scale);

// The animated GIF of `action`: the canvas enlarged by the scale, one frame per VD frame (but
// see above), each shown alone (disposal "restore to background").
// Throws Error when a frame would be larger than kMaxPicturePixels or 65535 pixels a side.
// REQUIRES: options within the ranges above.
std::vector<std::uint8_t> ActionGif(const ActionPreview& action, const RenderOptions& options);

// The same GIF handed to `sink` piece by piece as it is encoded, one image at a time: memory
// holds one frame's cells, its enlarged indices and its encoded bytes, whatever the number of
// frames. Throws what ActionGif throws (before any byte reaches the sink) and what `sink` throws.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;
void WriteActionGif(const ActionPreview& action, const RenderOptions& options,
                    const ByteSink& sink);

// The sprite sheet: at most kSheetColumns cells a row, every cell the canvas enlarged by the
// scale, frame k in row k / kSheetColumns, column k % kSheetColumns; every frame's centre at the
// same place in its cell. Throws Error when it would be larger than kMaxPicturePixels.
// REQUIRES: 1 <= scale <= kMaxScale.
RgbaPicture ActionSheet(const ActionPreview& action, int scale);
// The sheet as a PNG file.
std::vector<std::uint8_t> ActionSheetPng(const ActionPreview& action, int scale);

}  // namespace orvane::preview
