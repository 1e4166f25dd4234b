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

// The bits of an image's data sub-blocks, lowest bit first, joined into one run of bytes
// first, so that a code is read with one load rather than a byte at a time (the codes of a
// 53 x 92 frame read and their strings copied in 15 rather than 20 us).
class SubBlockBits {
 public:
  // `joined` is a buffer kept from image to image.
  SubBlockBits(std::span<const std::uint8_t> blocks, std::vector<std::uint8_t>& joined)
      : bytes_(joined) {
    bytes_.clear();
    for (std::size_t at = 0; at < blocks.size() && blocks[at] != 0;) {
      const std::size_t length = std::min<std::size_t>(blocks[at], blocks.size() - at - 1);
      bytes_.insert(bytes_.end(), blocks.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    blocks.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
      at += 1 + length;
    }
    bits_ = std::uint64_t{bytes_.size()} * 8;
    bytes_.resize(bytes_.size() + sizeof(std::uint64_t), 0);  // every load stays inside
  }

  // The next `count` bits (at most 12); nullopt when the data ends first.
  std::optional<std::uint32_t> Read(int count) {
    if (read_ + static_cast<std::uint64_t>(count) > bits_) return std::nullopt;
    std::uint64_t word;
    std::memcpy(&word, bytes_.data() + read_ / 8, sizeof word);
    const auto value = static_cast<std::uint32_t>(word >> (read_ % 8)) & ((1u << count) - 1);
    read_ += static_cast<std::uint64_t>(count);
    return value;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::uint64_t bits_ = 0;  // in the sub-blocks
  std::uint64_t read_ = 0;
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
    // Its colour indices are held while it is drawn (a byte a pixel): no larger than a screen.
    if (std::uint64_t{next.width} * next.height > kMaxGifPixels) {
      Refuse(where + " of " + std::to_string(next.width) + " x " + std::to_string(next.height) +
             " pixels is too large");
    }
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
  if (image.left >= x1) return;
  for (std::uint32_t y = image.top; y < y1; ++y) {
    std::fill_n(screen_.data() + std::size_t{y} * width_ + image.left, x1 - image.left, 0u);
  }
}

namespace {

// Copies `count` bytes from `from` to `to`, front to back, eight at a time (each eight read
// whole before they are written), and may write up to seven bytes past the count (and read as
// far past it). A string copied from `distance` bytes back: eight at a time reads only bytes
// already written when the distance is at least eight, or when the whole string lies before `to`.
// REQUIRES: both ranges, and seven bytes after each, lie in one buffer; to > from; count >= 1.
void CopyString(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  const auto copy8 = [](std::uint8_t* at, const std::uint8_t* source) {
    std::uint64_t eight;  // the ranges may overlap: never one memcpy from one to the other
    std::memcpy(&eight, source, sizeof eight);
    std::memcpy(at, &eight, sizeof eight);
  };
  const auto distance = static_cast<std::size_t>(to - from);
  if (distance < 8 && distance < count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    return;
  }
  for (std::size_t i = 0; i < count; i += 8) copy8(to + i, from + i);
}

}  // namespace

std::size_t GifFile::DecodeIndices(std::size_t index) {
  const Image& image = images_[index];
  const std::size_t pixels = std::size_t{image.width} * image.height;
  std::size_t decoded = 0;
  // Room for the indices decoded so far and `count` more, and the 7 bytes CopyString may write
  // after them. The buffer grows as the data turns out to need it (data for a few pixels may
  // declare a large image), up to the image's pixels and a string past them, where the last
  // string is cut.
  std::uint8_t* out = indices_.data();  // kept here, and the size too, as the stores go on
  std::size_t room = indices_.size();
  const auto makeRoom = [&](std::size_t count) {
    const std::size_t needed = decoded + count + 8;
    if (needed <= room) return;
    indices_.resize(std::max(needed, std::min(2 * room, pixels + kMaxCodes + 8)));
    out = indices_.data();
    room = indices_.size();
  };

  const std::uint32_t clear = 1u << image.minimumCodeSize;
  const std::uint32_t end = clear + 1;
  // Where each code's string lies among the indices decoded so far: a code is made from the
  // string just written and the first index of the next, which lie there back to back.
  // (Left unset: a code is read only once it is in the table; setting both for every image
  // cost 2 % of a frame's decoding.)
  std::array<std::uint32_t, kMaxCodes> start;
  std::array<std::uint16_t, kMaxCodes> length;
  SubBlockBits bits(image.data, joined_);
  int width = image.minimumCodeSize + 1;
  std::uint32_t next = clear + 2;
  constexpr std::uint32_t kNoCode = kMaxCodes;  // no code read since the last clear
  std::uint32_t previous = kNoCode;
  std::size_t previousAt = 0;  // where the previous code's string was written, and its length
  std::size_t previousCount = 0;
  while (decoded < pixels) {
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
      Refuse("image " + std::to_string(index) + " holds the LZW code " + std::to_string(code) +
             " where at most " + std::to_string(previous != kNoCode ? next : clear - 1) +
             " can be");
    }
    // The code not yet in the table is the previous string and that string's first index:
    // the previous string copied one byte further.
    std::size_t count = 1;
    if (code < clear) {
      makeRoom(count);
      out[decoded] = static_cast<std::uint8_t>(code);
    } else if (known) {
      count = length[code];
      makeRoom(count);
      CopyString(out + decoded, out + start[code], count);
    } else {
      count = previousCount + 1;
      makeRoom(count);
      CopyString(out + decoded, out + previousAt, count);
    }
    if (previous != kNoCode && next < kMaxCodes) {
      start[next] = static_cast<std::uint32_t>(previousAt);
      length[next] = static_cast<std::uint16_t>(previousCount + 1);
      ++next;
      if (next == (1u << width) && width < kMaxCodeBits) ++width;
    }
    previous = code;
    previousAt = decoded;
    previousCount = count;
    decoded += count;
  }
  return std::min(decoded, pixels);
}

void GifFile::DrawImage(std::size_t index) {
  const Image& image = images_[index];
  if (image.disposal == kRestorePrevious) saved_ = screen_;
  // The indices first, then the pixels. Walking each code's string back through the code table
  // for every pixel, and working out each pixel's place from its number, a 53 x 92 frame of
  // pixel art took 86 us to decode; now 25 (one core, 2,100 frames from memory).
  const std::size_t decoded = DecodeIndices(index);

  // Each colour index's screen value; 0 for an index that leaves the screen as it is (the
  // transparent one, and those beyond the colour table).
  std::array<std::uint32_t, 256> colorOf{};
  const std::size_t colorCount = std::min<std::size_t>(colorOf.size(), image.colors.size() / 3);
  for (std::size_t color = 0; color < colorCount; ++color) {
    const std::uint8_t* rgb = image.colors.data() + 3 * color;
    colorOf[color] =
        kOpaque | rgb[0] | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16);
  }
  if (image.transparent) colorOf[*image.transparent] = 0;

  // The rows in the order stored, each drawn where it lies on the screen.
  const std::vector<std::uint32_t> rows = RowOrder(image.height, image.interlaced);
  if (image.left >= width_) return;  // the image lies right of the screen
  const std::uint32_t onScreen = std::min<std::uint32_t>(image.width, width_ - image.left);
  for (std::size_t stored = 0; stored < rows.size(); ++stored) {
    const std::size_t first = stored * image.width;
    if (first >= decoded) break;
    const std::uint32_t y = image.top + rows[stored];
    if (y >= height_) continue;
    std::uint32_t* const target = screen_.data() + std::size_t{y} * width_ + image.left;
    const std::uint8_t* const source = indices_.data() + first;
    const std::size_t count = std::min<std::size_t>(onScreen, decoded - first);
    // Chosen without a branch: transparent pixels mixed with drawn ones are common.
    for (std::size_t x = 0; x < count; ++x) {
      const std::uint32_t value = colorOf[source[x]];
      target[x] = value != 0 ? value : target[x];
    }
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
