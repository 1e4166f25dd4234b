// The GIF reader: the block walk, an LZW decoder that checks every code, and the disposals.

#include "image/gif_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/byte_cursor.h"
#include "platform/errors.h"

namespace orvane {
namespace {

constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControl = 0xF9;
constexpr std::uint32_t kOpaque = 1u << 24;
constexpr std::uint8_t kRestoreBackground = 2;
constexpr std::uint8_t kRestorePrevious = 3;
constexpr int kMaxCodeBits = 12;
constexpr std::uint32_t kMaxCodes = 1u << kMaxCodeBits;

// Skips data sub-blocks up to and including the 0 that ends them.
void SkipSubBlocks(ByteCursor& cursor) {
  for (std::uint8_t length = cursor.U8(); length != 0; length = cursor.U8()) cursor.Skip(length);
}

// The bits of an image's data sub-blocks, lowest bit first.
class SubBlockBits {
 public:
  explicit SubBlockBits(std::span<const std::uint8_t> blocks) : blocks_(blocks) {}

  // The next `count` bits; nullopt when the data ends first.
  std::optional<std::uint32_t> Read(int count) {
    while (held_ < count) {
      if (left_ == 0) {
        if (at_ >= blocks_.size() || blocks_[at_] == 0) return std::nullopt;
        left_ = blocks_[at_++];
      }
      bits_ |= std::uint32_t{blocks_[at_++]} << held_;
      held_ += 8;
      --left_;
    }
    const std::uint32_t value = bits_ & ((1u << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return value;
  }

 private:
  std::span<const std::uint8_t> blocks_;
  std::size_t at_ = 0;
  std::size_t left_ = 0;  // bytes left in the current sub-block
  std::uint32_t bits_ = 0;
  int held_ = 0;
};

// The screen rows of an image's rows in the order they are stored.
std::vector<std::uint32_t> RowOrder(std::uint32_t height, bool interlaced) {
  std::vector<std::uint32_t> rows;
  if (!interlaced) {
    for (std::uint32_t y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> kPasses = {
      {{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (const auto& [start, step] : kPasses) {
    for (std::uint32_t y = start; y < height; y += step) rows.push_back(y);
  }
  return rows;
}

}  // namespace

bool LooksLikeGif(std::span<const std::uint8_t> file) {
  return file.size() >= 6 &&
         (std::memcmp(file.data(), "GIF87a", 6) == 0 || std::memcmp(file.data(), "GIF89a", 6) == 0);
}

GifFile::GifFile(std::vector<std::uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {
  Scan();
}

void GifFile::Refuse(const std::string& reason) const {
  throw BitmapError(name_ + ": not a valid GIF image (" + reason + ")");
}

void GifFile::Scan() {
  if (!LooksLikeGif(bytes_)) Refuse("no GIF87a or GIF89a signature");
  ByteCursor cursor{std::span(bytes_).subspan(6), name_ + ": not a valid GIF image (file"};
  width_ = cursor.U16();
  height_ = cursor.U16();
  const std::uint8_t flags = cursor.U8();
  cursor.Skip(2);
  if (width_ == 0 || height_ == 0) Refuse("empty screen");
  if (std::uint64_t{width_} * height_ > kMaxGifPixels) {
    Refuse("screen of " + std::to_string(width_) + " x " + std::to_string(height_) +
           " pixels is too large");
  }
  std::span<const std::uint8_t> global;
  if (flags & 0x80) global = cursor.Take(3u << ((flags & 7) + 1));
  Image next;
  while (cursor.Left() > 0) {
    const std::uint8_t block = cursor.U8();
    if (block == kTrailer) break;
    if (block == kExtension) {
      const std::uint8_t label = cursor.U8();
      if (label == kGraphicControl) {
        const std::uint8_t length = cursor.U8();
        if (length < 4) Refuse("graphic control block of " + std::to_string(length) + " bytes");
        const auto control = cursor.Take(length);
        next.disposal = (control[0] >> 2) & 7;
        next.transparent.reset();
        if (control[0] & 1) next.transparent = control[3];
      }
      SkipSubBlocks(cursor);
      continue;
    }
    if (block != kImageSeparator) {
      Refuse("unknown block " + HexText(block, 2) + " at byte " +
             std::to_string(cursor.Offset() + 5));
    }
    next.left = cursor.U16();
    next.top = cursor.U16();
    next.width = cursor.U16();
    next.height = cursor.U16();
    const std::uint8_t imageFlags = cursor.U8();
    next.interlaced = (imageFlags & 0x40) != 0;
    next.colors = (imageFlags & 0x80) ? cursor.Take(3u << ((imageFlags & 7) + 1)) : global;
    const std::string where = "image " + std::to_string(images_.size());
    if (next.colors.empty()) Refuse(where + " has no colour table");
    next.minimumCodeSize = cursor.U8();
    if (next.minimumCodeSize < 2 || next.minimumCodeSize > 8) {
      Refuse(where + " has the LZW code size " + std::to_string(next.minimumCodeSize));
    }
    const std::size_t start = cursor.Offset();
    SkipSubBlocks(cursor);
    next.data = std::span(bytes_).subspan(6 + start, cursor.Offset() - start);
    images_.push_back(next);
    next = Image{};
  }
  if (images_.empty()) Refuse("no images");
}

void GifFile::Dispose(std::size_t index) {
  const Image& image = images_[index];
  if (image.disposal == kRestorePrevious) {
    screen_.swap(saved_);
    return;
  }
  if (image.disposal != kRestoreBackground) return;
  const std::uint32_t x1 = std::min<std::uint32_t>(width_, image.left + image.width);
  const std::uint32_t y1 = std::min<std::uint32_t>(height_, image.top + image.height);
  for (std::uint32_t y = image.top; y < y1; ++y) {
    for (std::uint32_t x = image.left; x < x1; ++x) screen_[std::size_t{y} * width_ + x] = 0;
  }
}

void GifFile::DrawImage(std::size_t index) {
  const Image& image = images_[index];
  if (image.disposal == kRestorePrevious) saved_ = screen_;
  const std::string where = "image " + std::to_string(index);
  const std::vector<std::uint32_t> rows = RowOrder(image.height, image.interlaced);
  const std::size_t pixels = std::size_t{image.width} * image.height;
  const std::size_t colorCount = image.colors.size() / 3;
  std::size_t drawn = 0;
  const auto put = [&](std::uint8_t color) {
    const std::uint32_t x = image.left + static_cast<std::uint32_t>(drawn % image.width);
    const std::uint32_t y = image.top + rows[drawn / image.width];
    ++drawn;
    if (x >= width_ || y >= height_ || color >= colorCount || color == image.transparent) return;
    const std::uint8_t* rgb = image.colors.data() + 3 * color;
    screen_[std::size_t{y} * width_ + x] =
        kOpaque | rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
  };

  const std::uint32_t clear = 1u << image.minimumCodeSize;
  const std::uint32_t end = clear + 1;
  std::array<std::uint16_t, kMaxCodes> prefix{};
  std::array<std::uint8_t, kMaxCodes> suffix{};
  std::array<std::uint8_t, kMaxCodes> first{};  // each code's first index
  std::array<std::uint8_t, kMaxCodes + 1> stack{};
  for (std::uint32_t code = 0; code < clear; ++code) {
    suffix[code] = first[code] = static_cast<std::uint8_t>(code);
  }
  SubBlockBits bits(image.data);
  int width = image.minimumCodeSize + 1;
  std::uint32_t next = clear + 2;
  constexpr std::uint32_t kNoCode = kMaxCodes;  // no code read since the last clear
  std::uint32_t previous = kNoCode;
  while (drawn < pixels) {
    const std::optional<std::uint32_t> read = bits.Read(width);
    if (!read || *read == end) break;  // a short image leaves the rest of its area as it was
    const std::uint32_t code = *read;
    if (code == clear) {
      width = image.minimumCodeSize + 1;
      next = clear + 2;
      previous = kNoCode;
      continue;
    }
    const bool known = code < clear || (code > end && code < next);
    if (!known && !(previous != kNoCode && code == next && next < kMaxCodes)) {
      Refuse(where + " holds the LZW code " + std::to_string(code) + " where at most " +
             std::to_string(previous != kNoCode ? next : clear - 1) + " can be");
    }
    // The string of `code`, last index first; for the code not yet in the table (it is the
    // previous string and that string's first index), that first index comes last.
    std::size_t length = 0;
    std::uint32_t walk = known ? code : previous;
    if (!known) stack[length++] = first[previous];
    while (walk >= clear) {
      stack[length++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[length++] = static_cast<std::uint8_t>(walk);
    const std::uint8_t head = stack[length - 1];
    while (length > 0 && drawn < pixels) put(stack[--length]);
    if (previous != kNoCode && next < kMaxCodes) {
      prefix[next] = static_cast<std::uint16_t>(previous);
      suffix[next] = head;
      first[next] = first[previous];
      ++next;
      if (next == (1u << width) && width < kMaxCodeBits) ++width;
    }
    previous = code;
  }
}

void GifFile::RenderFrame(std::uint32_t frame, Bitmap& out) {
  if (drawn_ > frame || screen_.empty()) {
    screen_.assign(std::size_t{width_} * height_, 0);
    saved_.clear();
    drawn_ = 0;
  }
  for (; drawn_ <= frame; ++drawn_) {
    if (drawn_ > 0) Dispose(drawn_ - 1);
    DrawImage(drawn_);
  }
  out.Resize(width_, height_);
  std::transform(screen_.begin(), screen_.end(), out.pixels.begin(),
                 [](std::uint32_t pixel) { return pixel & 0xFFFFFF; });
}

}  // namespace orvane
