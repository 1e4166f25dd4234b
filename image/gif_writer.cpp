/*
 * Turns indexed images into the byte stream of an animated GIF, appended to one growing buffer.
 * The constructor writes the screen header, the global table and the loop extension; Add checks
 * the whole image first, then writes its control block, descriptor and compressed pixels. Pixels
 * pass through LzwEncoder, which chooses the codes and their widths, and CodePacker, which cuts
 * them into length-prefixed sub-blocks. The writer lends its string table to one encoder after
 * another, so each must hand it back zeroed.
 */
#include "image/gif_writer.h"

#include <array>
#include <string>

#include "platform/errors.h"

namespace orvane {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kCodeLimit = 1 << kMaxCodeBits;  // 4096 codes

[[noreturn]] void Refuse(const std::string& reason) { throw Error("GIF writer: " + reason); }

// Bits b (1..8) of the smallest table of 2^b entries holding `count` colours.
int TableBits(std::size_t count) {
  // Starts at 1 because the smallest table has two entries: 1 or 2 colours give 1, 5 give 3, 256
  // give 8.
  int bits = 1;
  while ((std::size_t{1} << bits) < count) ++bits;
  return bits;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The table padded with black to 2^bits entries.
void PutTable(std::vector<std::uint8_t>& out, const std::vector<GifColor>& colors) {
  const std::size_t entries = std::size_t{1} << TableBits(colors.size());
  for (std::size_t i = 0; i < entries; ++i) {
    const GifColor c = i < colors.size() ? colors[i] : GifColor{};
    out.push_back(c.red);
    out.push_back(c.green);
    out.push_back(c.blue);
  }
}

// Packs codes from the lowest bit into sub-blocks of at most 255 bytes.
class CodePacker {
 public:
  explicit CodePacker(std::vector<std::uint8_t>& out) : out_(out) {}

  // Fewer than 8 bits stay held between calls, so a 12-bit code fills at most 19 of the
  // accumulator's 32 bits. Code 4 and then code 1, in 3 bits each, leave binary 001100.
  void Put(int code, int bits) {
    accumulator_ |= static_cast<std::uint32_t>(code) << held_;
    held_ += bits;
    while (held_ >= 8) {
      PutByte(static_cast<std::uint8_t>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      held_ -= 8;
    }
  }

  // Writes the last partial byte, the last sub-block and the block terminator.
  void Finish() {
    if (held_ > 0) PutByte(static_cast<std::uint8_t>(accumulator_ & 0xFF));
    FlushBlock();
    out_.push_back(0);
  }

 private:
  void PutByte(std::uint8_t byte) {
    block_[blockSize_++] = byte;
    // Flushing at 255 keeps the block's size within its one length byte.
    if (blockSize_ == block_.size()) FlushBlock();
  }
  void FlushBlock() {
    // Data that just filled a block leaves nothing here; writing a length of 0 would end the image
    // data early.
    if (blockSize_ == 0) return;
    out_.push_back(static_cast<std::uint8_t>(blockSize_));
    out_.insert(out_.end(), block_.begin(),
                block_.begin() + static_cast<std::ptrdiff_t>(blockSize_));
    blockSize_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::uint32_t accumulator_ = 0;
  int held_ = 0;
  std::array<std::uint8_t, 255> block_{};
  std::size_t blockSize_ = 0;
};

// The LZW encoder. Its code width follows the decoder's, which learns each string one code
// later than the encoder does: the width grows when the decoder's table reaches 2^width
// entries, so it is tracked with the decoder's table size.
class LzwEncoder {
 public:
  // `children` is all zero, and is left so.
  LzwEncoder(int minimumCodeSize, CodePacker& packer, std::vector<std::uint16_t>& children)
      : minimum_(minimumCodeSize),
        clear_(1 << minimumCodeSize),
        packer_(packer),
        children_(children) {
    // Allocates for the first image and changes nothing for later ones, which rely on the zeros
    // left by Forget. The table must not be resized after this, as used_ points into it.
    children_.resize(static_cast<std::size_t>(kCodeLimit) * 256, 0);
  }
  ~LzwEncoder() { Forget(); }
  LzwEncoder(const LzwEncoder&) = delete;
  LzwEncoder& operator=(const LzwEncoder&) = delete;

  void Encode(const std::vector<std::uint8_t>& indices) {
    Clear();
    // -1 means no string has been started, so an empty list gives just the clear and end codes.
    int current = -1;
    for (const std::uint8_t index : indices) {
      if (current < 0) {
        current = index;
        continue;
      }
      // Extends the current string while the table knows it. With minimum size 2 the indices 1, 1,
      // 1 give the codes 4 (clear), 1, 6, 5 (end): the pair (1, 1) becomes 6 when the first 1 is
      // emitted, and is found at once.
      std::uint16_t& child = children_[static_cast<std::size_t>(current) * 256 + index];
      if (child != 0) {
        current = child;
        continue;
      }
      Emit(current);
      child = static_cast<std::uint16_t>(next_);
      used_.push_back(&child);
      ++next_;
      // Clears once code 4095 is assigned, so codes stay within 12 bits and the table's rows. The
      // string begun by `index` survives, as a single index is its own code in a fresh table.
      if (next_ == kCodeLimit) Clear();
      current = index;
    }
    if (current >= 0) Emit(current);
    packer_.Put(clear_ + 1, width_);  // end of information
  }

 private:
  void Clear() {
    // Later clear codes go out in the width still in force; width_ is 0 just before the first one.
    packer_.Put(clear_, width_ == 0 ? minimum_ + 1 : width_);
    Forget();
    width_ = minimum_ + 1;
    next_ = clear_ + 2;
    decoderNext_ = clear_ + 2;
    firstAfterClear_ = true;
  }

  void Forget() {
    // Resets the entries in use instead of sweeping about a million of them.
    for (std::uint16_t* child : used_) *child = 0;
    used_.clear();
  }

  void Emit(int code) {
    packer_.Put(code, width_);
    // The first code after a clear teaches the decoder no string, as it has no previous code to
    // extend. With minimum size 2 the decoder's next code is 6, the second code makes it 7 and the
    // third 8, so the fourth is sent in 4 bits.
    if (firstAfterClear_) {
      firstAfterClear_ = false;
      return;
    }
    ++decoderNext_;
    if (decoderNext_ == (1 << width_) && width_ < kMaxCodeBits) ++width_;
  }

  int minimum_;
  // Codes below this are the indices themselves; the next one ends the data and strings begin at
  // clear_ + 2, so 0 is free to mean "none" in children_.
  int clear_;
  CodePacker& packer_;
  std::vector<std::uint16_t>& children_;  // code of (prefix code, next index), 0 when none
  std::vector<std::uint16_t*> used_;      // entries to reset at the next clear
  int width_ = 0;
  int next_ = 0;         // the encoder's next code
  int decoderNext_ = 0;  // the decoder's next code, one string behind
  bool firstAfterClear_ = true;
};

void CheckImage(const GifImage& image, std::uint16_t screenWidth, std::uint16_t screenHeight,
                std::size_t tableSize) {
  if (image.width == 0 || image.height == 0) Refuse("an image of 0 pixels");
  // Summed in 32 bits: left 65535 and width 2 give 65537 and are refused, where 16 bits would wrap
  // to 1.
  if (std::uint32_t{image.left} + image.width > screenWidth ||
      std::uint32_t{image.top} + image.height > screenHeight) {
    Refuse("an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
           " at (" + std::to_string(image.left) + ", " + std::to_string(image.top) +
           ") does not lie inside the screen of " + std::to_string(screenWidth) + " x " +
           std::to_string(screenHeight));
  }
  if (image.indices.size() != std::size_t{image.width} * image.height) {
    Refuse("an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
           " pixels holds " + std::to_string(image.indices.size()) + " indices");
  }
  if (image.localColors.size() > 256) Refuse("a local colour table of more than 256 colours");
  // The encoder uses indices directly as codes, so in a table of 4 colours an index of 4 would be
  // read as the clear code.
  for (const std::uint8_t index : image.indices) {
    if (index >= tableSize) {
      Refuse("index " + std::to_string(index) + " outside a table of " + std::to_string(tableSize) +
             " colours");
    }
  }
  if (image.transparent && *image.transparent >= tableSize) {
    Refuse("transparent index " + std::to_string(*image.transparent) + " outside a table of " +
           std::to_string(tableSize) + " colours");
  }
}

}  // namespace

GifWriter::GifWriter(std::uint16_t width, std::uint16_t height, std::vector<GifColor> globalColors)
    : globalCount_(globalColors.size()) {
  if (width == 0 || height == 0) Refuse("a screen of 0 pixels");
  if (globalColors.empty() || globalColors.size() > 256) {
    Refuse("a global colour table of " + std::to_string(globalColors.size()) +
           " colours (1 to 256)");
  }
  bytes_ = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(bytes_, width);
  PutU16(bytes_, height);
  // The low three bits hold the table bits less one: 3 colours need 2 bits and give 0xF1.
  bytes_.push_back(static_cast<std::uint8_t>(0xF0 | (TableBits(globalColors.size()) - 1)));
  bytes_.push_back(0);  // background colour index
  bytes_.push_back(0);  // pixel aspect ratio: not given
  PutTable(bytes_, globalColors);
  const char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
  // The length is given by hand because the text contains zero bytes, and 19 leaves out the
  // literal's own terminator.
  bytes_.insert(bytes_.end(), loop, loop + 19);
  screenWidth_ = width;
  screenHeight_ = height;
}

void GifWriter::Add(const GifImage& image) {
  const bool local = !image.localColors.empty();
  const std::size_t tableSize = local ? image.localColors.size() : globalCount_;
  CheckImage(image, screenWidth_, screenHeight_, tableSize);

  bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04});
  // Restoring the background (2) with a transparent index gives 2 << 2 | 1 = 9.
  bytes_.push_back(static_cast<std::uint8_t>((static_cast<int>(image.disposal) << 2) |
                                             (image.transparent ? 1 : 0)));
  PutU16(bytes_, image.delayCentiseconds);
  bytes_.push_back(image.transparent.value_or(0));
  bytes_.push_back(0);

  bytes_.push_back(0x2C);
  PutU16(bytes_, image.left);
  PutU16(bytes_, image.top);
  PutU16(bytes_, image.width);
  PutU16(bytes_, image.height);
  const int bits = TableBits(tableSize);
  bytes_.push_back(local ? static_cast<std::uint8_t>(0x80 | (bits - 1)) : 0);
  if (local) PutTable(bytes_, image.localColors);

  // GIF's LZW code size starts at 2 even for a two-colour table, whose descriptor still says 1
  // bit.
  const int minimumCodeSize = bits < 2 ? 2 : bits;
  bytes_.push_back(static_cast<std::uint8_t>(minimumCodeSize));
  CodePacker packer(bytes_);
  // The temporary encoder zeroes lzwTable_ as this statement ends; the packer must still be
  // finished afterwards to write its held bits.
  LzwEncoder(minimumCodeSize, packer, lzwTable_).Encode(image.indices);
  packer.Finish();
}

std::vector<std::uint8_t> GifWriter::TakeBytes() {
  std::vector<std::uint8_t> taken;
  // Leaves bytes_ empty, so the header goes out with the first take and later takes continue from
  // there.
  taken.swap(bytes_);
  return taken;
}

std::vector<std::uint8_t> GifWriter::Finish() const {
  // Works on a copy, so the writer is unchanged and can still take images.
  std::vector<std::uint8_t> file = bytes_;
  file.push_back(0x3B);
  return file;
}

}  // namespace orvane
