#pragma once
// The frame encoder: one bitmap into one frame record of the VD layout (vd_format.h).

#include <cstdint>
#include <string_view>

#include "conversion/palette.h"
#include "conversion/vd_format.h"
#include "image/bitmap.h"
#include "platform/byte_store.h"

namespace orvane {

// A frame's centre as read from the centre list: full 32-bit values (the frame header keeps
// only the low 16 bits; run offsets use the full values).
struct Center {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Throws EncodeError "<source>: the frame is W x H pixels; ..." when a frame of this size cannot
// be encoded (a side above 65535), so that a frame can be refused from its header alone.
void CheckFrameSize(std::uint32_t width, std::uint32_t height, std::string_view source);

// Appends one frame record for `bitmap` to `frameArea`: the header, the runs of drawn pixels
// row by row, and the terminator. Drawn colours take slots in `palette` (grown in place); every
// pixel of a colour that finds no slot (255 drawn colours taken) is written as index 0 and adds
// 1 to `problemCount`.
// `source` names the frame's file in error messages.
// Throws EncodeError, with nothing appended, when the width or height is above 65535, when a
// row holds a stretch of more than 1024 drawn pixels, or when a run's x or y offset lies outside
// -1024..1023. (The palette and `problemCount` may then hold the colours already met.)
void EncodeFrame(const Bitmap& bitmap, Center center, Palette& palette, std::uint64_t& problemCount,
                 ByteStore& frameArea, std::string_view source);

}  // namespace orvane
