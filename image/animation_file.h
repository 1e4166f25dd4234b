#pragma once
// AnimationFile: one file that holds a whole animation (an Aseprite file or an animated GIF),
// read through one interface: its frames, the actions it gives as a whole source, and the
// centres it carries. The reader is chosen by the file's first bytes, never by its name.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/aseprite_actions.h"
#include "image/bitmap.h"

namespace orvane {

class AnimationFile {
 public:
  virtual ~AnimationFile() = default;

  virtual const std::string& Name() const = 0;
  virtual std::uint32_t FrameCount() const = 0;
  // Frame `frame` as a frame file gives it: 0x00BBGGRR, background 0.
  // Throws BitmapError naming the file. REQUIRES: frame < FrameCount().
  virtual void RenderFrame(std::uint32_t frame, Bitmap& out) = 0;
  // The actions the file gives as a whole source, in ascending order (an Aseprite file's tags;
  // otherwise action 0 with every frame). Throws BitmapError naming the file and the tags.
  virtual std::vector<AsepriteAction> Actions(int actionCount) const = 0;
  // Whether the file carries its frames' centres (an Aseprite centre slice).
  virtual bool HasCenters() const = 0;
  // Frame `frame`'s centre, when the file carries one for it.
  virtual std::optional<AsepritePoint> Center(std::uint32_t frame) const = 0;
};

// True when the bytes begin like a file AnimationFile reads.
bool LooksLikeAnimationFile(std::span<const std::uint8_t> firstBytes);

// Opens `bytes` with the reader its first bytes call for; `name` is the file's full path.
// Throws BitmapError naming the file and the reason.
std::unique_ptr<AnimationFile> OpenAnimationFile(std::vector<std::uint8_t> bytes, std::string name);

}  // namespace orvane
