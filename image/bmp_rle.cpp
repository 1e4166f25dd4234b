// Decoding RLE8 and RLE4 data. The data is a list of two-byte commands: a run (count > 0, one
// value repeated), an end of line, an end of bitmap, a move ("delta") or a literal stretch of
// values padded to an even number of bytes. Rows are bottom-up. Every command is checked against
// both the file and the picture before anything is read or written.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "image/bmp_format.h"

namespace orvane::bmp {
namespace {

constexpr std::string_view kEndsEarly = "RLE data ends before the end-of-bitmap mark";
constexpr std::string_view kPastImage = "RLE data runs past the end of the image";

constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

// Pixels of `Bits` bits (8 or 4); 4-bit values come high nibble first.
template <unsigned Bits>
class RleDecoder {
 public:
  RleDecoder(std::span<const std::uint8_t> file, const BmpLayout& layout, std::string_view name,
             Bitmap& out)
      : data_(file.data()),
        position_(layout.pixelOffset),
        end_(file.size()),
        palette_(layout.palette),
        name_(name),
        out_(out) {}

  void Run() {
    while (true) {
      if (end_ - position_ < 2) {
        if (PictureComplete()) return;
        Refuse(name_, kEndsEarly);
      }
      const std::uint8_t count = data_[position_];
      const std::uint8_t value = data_[position_ + 1];
      position_ += 2;
      if (count != kEscape) {
        FillRun(count, value);
        continue;
      }
      switch (value) {
        case kEndOfLine:
          x_ = 0;
          if (y_ < out_.height) ++y_;
          break;
        case kEndOfBitmap:
          return;
        case kDelta:
          Move();
          break;
        default:
          CopyLiteral(value);
          break;
      }
    }
  }

 private:
  // Data that stops without its end mark is accepted only once every row is complete.
  bool PictureComplete() const {
    return y_ >= out_.height || (y_ + 1 == out_.height && x_ == out_.width);
  }

  // The next `count` pixels of the current row; the cursor moves past them.
  std::uint32_t* Take(std::uint32_t count) {
    if (y_ >= out_.height || count > out_.width - x_) Refuse(name_, kPastImage);
    std::uint32_t* pixels = out_.Row(out_.height - 1 - y_) + x_;
    x_ += count;
    return pixels;
  }

  void FillRun(std::uint32_t count, std::uint8_t value) {
    std::uint32_t* pixels = Take(count);
    if constexpr (Bits == 8) {
      std::fill_n(pixels, count, palette_[value]);
    } else {
      const std::uint32_t colors[2] = {palette_[value >> 4], palette_[value & 0xF]};
      for (std::uint32_t i = 0; i < count; ++i) pixels[i] = colors[i & 1];
    }
  }

  void Move() {
    if (end_ - position_ < 2) Refuse(name_, kEndsEarly);
    const std::uint32_t right = data_[position_];
    const std::uint32_t up = data_[position_ + 1];
    position_ += 2;
    if (right > out_.width - x_ || up > out_.height - y_) Refuse(name_, kPastImage);
    x_ += right;
    y_ += up;
  }

  void CopyLiteral(std::uint32_t count) {
    const std::size_t bytes = Bits == 8 ? count : (count + 1) / 2;
    if (end_ - position_ < bytes) Refuse(name_, kEndsEarly);
    const std::uint8_t* values = data_ + position_;
    std::uint32_t* pixels = Take(count);
    if constexpr (Bits == 8) {
      for (std::uint32_t i = 0; i < count; ++i) pixels[i] = palette_[values[i]];
    } else {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t pair = values[i / 2];
        pixels[i] = palette_[(i & 1) != 0 ? (pair & 0xF) : (pair >> 4)];
      }
    }
    // Literals are padded to a whole number of 16-bit words; the last pad byte may be missing.
    position_ = std::min(end_, position_ + bytes + (bytes & 1));
  }

  const std::uint8_t* data_;
  std::size_t position_;
  std::size_t end_;
  const std::array<std::uint32_t, 256>& palette_;
  std::string_view name_;
  Bitmap& out_;
  // The cursor; always x_ <= width and y_ <= height.
  std::uint32_t x_ = 0;
  std::uint32_t y_ = 0;  // rows counted from the bottom
};

}  // namespace

void DecodeRle(std::span<const std::uint8_t> file, const BmpLayout& layout, std::string_view name,
               Bitmap& out) {
  if (layout.encoding == PixelEncoding::kRle8) {
    RleDecoder<8>(file, layout, name, out).Run();
  } else {
    RleDecoder<4>(file, layout, name, out).Run();
  }
}

}  // namespace orvane::bmp
