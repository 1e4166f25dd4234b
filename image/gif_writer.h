#pragma once
// A GIF89a encoder for animations: indexed images, one colour table for the file and, where an
// image needs it, one of its own; transparency, a delay and a disposal per image; looping
// forever.
//
// The file as written (all numbers little-endian):
//
//   "GIF89a"
//   logical screen := u16 width | u16 height | u8 0xF0 | (table bits - 1) | u8 background 0 | u8 0
//   global table   := 3 bytes (r, g, b) x 2^bits                  (2 <= 2^bits <= 256)
//   loop extension := 0x21 0xFF 0x0B "NETSCAPE2.0" 0x03 0x01 u16 0 (forever) 0x00
//   per image:
//     graphic control := 0x21 0xF9 0x04 | u8 disposal << 2 | transparent flag
//                        | u16 delay (1/100 s) | u8 transparent index | 0x00
//     descriptor      := 0x2C | u16 left | u16 top | u16 width | u16 height
//                        | u8 (local table: 0x80 | (bits - 1); else 0)
//     [local table]   := 3 bytes x 2^bits
//     image data      := u8 minimum code size | sub-blocks (u8 length 1..255, bytes) | 0x00
//   trailer := 0x3B
//
// Image data is LZW-compressed: codes of 3 to 12 bits, packed from the lowest bit, beginning with
// a clear code, a clear code again whenever the 4096 codes are used up, ending with the
// end-of-information code.

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

struct GifColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const GifColor&) const = default;
};

enum class GifDisposal : std::uint8_t {
  kNone = 1,               // the image stays on the screen under the next one
  kRestoreBackground = 2,  // the image's area is cleared (transparent) before the next one
};

struct GifImage {
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> indices;        // width * height, row-major, top row first
  std::vector<GifColor> localColors;        // empty: the global table; else 1..256 colours
  std::optional<std::uint8_t> transparent;  // the index drawn as "leave what is under it"
  std::uint16_t delayCentiseconds = 0;
  GifDisposal disposal = GifDisposal::kRestoreBackground;
};

// Collects the images of one animated GIF.
class GifWriter {
 public:
  // Throws Error when the screen is 0 pixels wide or high, or the table holds no colour or more
  // than 256.
  GifWriter(std::uint16_t width, std::uint16_t height, std::vector<GifColor> globalColors);

  // Appends one image. Throws Error, appending nothing, when the image is empty, does not lie
  // inside the screen, its indices are not width * height, an index or the transparent index
  // lies outside its colour table, or its local table has more than 256 colours.
  void Add(const GifImage& image);

  // The bytes made so far and not yet taken, handed over and forgotten: a caller that writes
  // them out after each Add holds one image's bytes at a time, whatever the number of images.
  std::vector<std::uint8_t> TakeBytes();

  // The rest of the file: what was added and not taken, then the trailer.
  std::vector<std::uint8_t> Finish() const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t globalCount_;
  std::uint16_t screenWidth_ = 0;
  std::uint16_t screenHeight_ = 0;
  std::vector<std::uint16_t>
      lzwTable_;  // the compressor's string table, reused from image to image
};

}  // namespace orvane
