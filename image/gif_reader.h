#pragma once
// Reading animated GIF files (GIF87a and GIF89a) as a sequence of frames, each composited with
// the disposals before it as browsers show them: the screen starts transparent; an image's
// transparent pixels leave what is under them; "restore to background" clears the image's area
// to transparent, "restore to previous" puts back what was there before the image. Delays,
// loops and the background colour index are ignored. Transparent pixels become background.
//
// The block structure is checked once, when the file is opened; image data is decoded when a
// frame is rendered, with every LZW code checked. Memory: the file's bytes, two screens and a
// byte a pixel of the image being drawn.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/bitmap.h"

namespace orvane {

// The largest screen taken, in pixels (as for the other readers).
inline constexpr std::uint64_t kMaxGifPixels = std::uint64_t{1} << 28;

// True when `file` begins with "GIF87a" or "GIF89a".
bool LooksLikeGif(std::span<const std::uint8_t> file);

class GifFile {
 public:
  // Checks the blocks of `bytes`; `name` (the file's full path) begins every message.
  // Throws BitmapError "<name>: not a valid GIF image (<reason>)".
  GifFile(std::vector<std::uint8_t> bytes, std::string name);

  const std::string& Name() const { return name_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  std::uint32_t FrameCount() const { return static_cast<std::uint32_t>(images_.size()); }

  // The screen after image `frame` is drawn, into `out` packed 0x00BBGGRR with transparent
  // pixels as background (0). Frames asked for in order are drawn once each; asking for an
  // earlier frame replays the file from its first image. Throws BitmapError naming the file
  // for image data that is not sound LZW.
  // REQUIRES: frame < FrameCount().
  void RenderFrame(std::uint32_t frame, Bitmap& out);

 private:
  struct Image {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool interlaced = false;
    std::uint8_t disposal = 0;
    std::optional<std::uint8_t> transparent;
    std::span<const std::uint8_t> colors;  // 3 bytes a colour
    std::uint8_t minimumCodeSize = 0;
    std::span<const std::uint8_t> data;  // the sub-blocks, length bytes and all, to the 0
  };

  [[noreturn]] void Refuse(const std::string& reason) const;
  void Scan();
  void DrawImage(std::size_t index);
  // Decodes image `index`'s LZW data into indices_, one colour index a pixel in the order
  // stored; returns how many pixels the data gives (at most the image's).
  std::size_t DecodeIndices(std::size_t index);
  void Dispose(std::size_t index);

  std::vector<std::uint8_t> bytes_;
  std::string name_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<Image> images_;
  // The screen as drawn so far: a colour 0x00BBGGRR with bit 24 set, or 0 where transparent.
  std::vector<std::uint32_t> screen_;
  std::vector<std::uint32_t> saved_;   // the screen before an image that restores it
  std::size_t drawn_ = 0;              // images drawn on screen_
  std::vector<std::uint8_t> indices_;  // the image being drawn, decoded (DecodeIndices)
  std::vector<std::uint8_t> joined_;   // its image data without the sub-blocks' lengths
};

}  // namespace orvane
