// Fuzzes the frame encoder on small bitmaps (up to 2047 pixels a side, 16384 in all) drawn from
// a few colours, with centres near the frame or anywhere, and palettes already partly or wholly
// taken. Encoding either fails with an EncodeError that names the frame and leaves the frame
// area as it was, or appends one frame record that the VD reader accepts inside a minimal file.
// For frames up to 1024 pixels a side (where the reader places runs uniquely) the record shows
// exactly the bitmap's picture: background black, each drawn pixel in its 15-bit colour, and
// pixels whose colour found no palette slot black and counted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "conversion/anims.h"
#include "conversion/vd_extract.h"
#include "conversion/vd_reader.h"
#include "fuzz/memory_files.h"
#include "platform/errors.h"

namespace {

using orvane::fuzz::Broken;
using orvane::fuzz::InputReader;

constexpr const char* kSource = "/fuzz/0_0.bmp";
constexpr std::uint32_t kMaxSide = 2047;
constexpr std::uint64_t kMaxPixels = 16384;

struct Case {
  orvane::Bitmap bitmap;
  orvane::Center center;
  int prefilledColors = 0;     // palette slots taken before the frame
  std::size_t areaPrefix = 0;  // bytes already in the frame area (earlier frames)
};

// Reads the case off the input: sizes, centre, palette fill, then the pixels as (colour, repeat)
// bytes over a table of up to eight colours. Pixels left when the input ends are black.
Case ReadCase(InputReader& in) {
  Case c;
  std::uint32_t width = in.U16() % (kMaxSide + 1);
  std::uint32_t height = in.U16() % (kMaxSide + 1);
  if (width != 0 && std::uint64_t{width} * height > kMaxPixels) height = kMaxPixels / width;
  const std::uint8_t mode = in.U8();
  if (mode & 1) {
    c.center = {static_cast<std::int32_t>(in.U32()), static_cast<std::int32_t>(in.U32())};
  } else {  // within a couple of thousand pixels of the frame
    c.center = {static_cast<std::int16_t>(in.U16()) / 16, static_cast<std::int16_t>(in.U16()) / 16};
  }
  c.prefilledColors = (mode & 2) ? in.U8() : 0;
  c.areaPrefix = (mode >> 4) * 3u;

  std::uint32_t colors[8];
  const int colorCount = 1 + in.U8() % 8;
  for (int i = 0; i < colorCount; ++i) colors[i] = in.U32() & 0xFFFFFF;

  c.bitmap.Resize(width, height, 0);
  std::size_t at = 0;
  while (at < c.bitmap.pixels.size() && in.Left() > 0) {
    const std::uint8_t b = in.U8();
    const std::uint32_t color = colors[(b & 7) % colorCount];
    for (int n = (b >> 3) + 1; n > 0 && at < c.bitmap.pixels.size(); --n)
      c.bitmap.pixels[at++] = color;
  }
  return c;
}

// Takes the palette's first `count` drawn slots with colours no bitmap pixel is likely to have.
void Prefill(orvane::Palette& palette, int count) {
  for (int i = 1; i <= count && palette.count < 256; ++i) {
    const auto color = static_cast<orvane::Color555>(i);
    palette.entries[static_cast<std::size_t>(palette.count)] = color;
    palette.slot[color] = static_cast<std::uint8_t>(palette.count);
    ++palette.count;
  }
}

// A "High" file whose action 0 holds the one frame record, with the palette.
std::vector<std::uint8_t> WrapInFile(std::span<const std::uint8_t> frame,
                                     const orvane::Palette& palette) {
  const orvane::AnimationType& type = orvane::kAnimationTypes[0];
  orvane::ByteStore file;
  file.WriteU16(orvane::kHeaderWord);
  file.WriteU16(type.code);
  const std::size_t blockLength = orvane::kPaletteBytes + 4 + 4 + frame.size();
  for (int q = 0; q < type.actionCount; ++q) {
    orvane::IndexRecord record;  // an action without frames: all three fields -1
    if (q == 0) {
      record = {static_cast<std::int32_t>(orvane::FirstBlockOffset(type)),
                static_cast<std::int32_t>(blockLength), 0};
    }
    std::uint8_t bytes[orvane::kIndexRecordSize];
    record.EncodeTo(bytes);
    file.Write(bytes, orvane::kIndexRecordSize);
  }
  for (const orvane::Color555 entry : palette.entries) file.WriteU16(entry);
  file.WriteU32(1);
  file.WriteU32(8);  // frame 0 right after the one-entry offset table
  file.Write(frame);
  return {file.Bytes().begin(), file.Bytes().end()};
}

void CheckPicture(const Case& c, const orvane::VdFile& file, const orvane::Palette& palette,
                  std::uint64_t problemCount) {
  const orvane::Bitmap shown =
      orvane::FrameBitmap(file, file.actions[0], file.actions[0].frames[0]);
  std::uint64_t lost = 0;
  for (std::size_t i = 0; i < c.bitmap.pixels.size(); ++i) {
    const orvane::Color555 color = orvane::ToColor555(c.bitmap.pixels[i]);
    std::uint32_t expected = 0;
    if (!orvane::IsBackground(color)) {
      if (palette.slot[color] != 0) {
        expected = orvane::WidenColor555(color);
      } else {
        ++lost;
      }
    }
    if (shown.pixels[i] != expected) {
      Broken("pixel " + std::to_string(i % c.bitmap.width) + ", " +
             std::to_string(i / c.bitmap.width) + " shows another colour");
    }
  }
  if (lost != problemCount) Broken("the problem count is not the number of lost pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(std::span<const std::uint8_t>(data, size));
  const Case c = ReadCase(in);
  const auto palette = std::make_unique<orvane::Palette>();
  palette->Reset();
  Prefill(*palette, c.prefilledColors);

  orvane::ByteStore area;
  const std::vector<std::uint8_t> prefix(c.areaPrefix, 0xA5);
  area.Write(prefix);
  std::uint64_t problemCount = 0;
  try {
    orvane::EncodeFrame(c.bitmap, c.center, *palette, problemCount, area, kSource);
  } catch (const orvane::EncodeError& error) {
    if (std::string(error.what()).rfind(std::string(kSource) + ": ", 0) != 0) {
      Broken(std::string("an encoder failure that does not name the frame: ") + error.what());
    }
    if (!std::equal(area.Bytes().begin(), area.Bytes().end(), prefix.begin(), prefix.end())) {
      Broken("a failed frame left bytes in the frame area");
    }
    return 0;
  }
  if (!std::equal(prefix.begin(), prefix.end(), area.Bytes().begin())) {
    Broken("the encoder changed earlier frames");
  }
  const std::span<const std::uint8_t> frame = area.Bytes().subspan(prefix.size());
  const orvane::VdFile file = orvane::ParseVd(WrapInFile(frame, *palette), "/fuzz/frame.vd");
  const orvane::VdFrame& parsed = file.actions[0].frames[0];
  if (parsed.width != c.bitmap.width || parsed.height != c.bitmap.height ||
      parsed.centerX != static_cast<std::int16_t>(c.center.x) ||
      parsed.centerY != static_cast<std::int16_t>(c.center.y)) {
    Broken("the frame header does not hold the size and the centre's low 16 bits");
  }
  if (c.bitmap.width <= 1024 && c.bitmap.height <= 1024) {
    CheckPicture(c, file, *palette, problemCount);
  }
  return 0;
}
