// The two readers of whole animations behind AnimationFile.

#include "image/animation_file.h"

#include "image/aseprite_reader.h"
#include "image/gif_reader.h"
#include "platform/errors.h"

namespace orvane {
namespace {

// Builds a single action that plays frames 0 to count - 1 in order: a count of 3 gives 0, 1, 2,
// and a count of 0 gives one action without frames. The action's number stays at its default.
std::vector<AsepriteAction> EveryFrame(std::uint32_t count) {
  AsepriteAction all;
  for (std::uint32_t frame = 0; frame < count; ++frame) all.frames.push_back(frame);
  return {all};
}

// Owns the parsed file and answers from it; actions and centres are worked out from its tags and
// slices again at each call, with nothing cached here.
class AsepriteAnimation final : public AnimationFile {
 public:
  explicit AsepriteAnimation(AsepriteFile file) : file_(std::move(file)) {}
  const std::string& Name() const override { return file_.Name(); }
  std::uint32_t FrameCount() const override { return file_.FrameCount(); }
  void RenderFrame(std::uint32_t frame, Bitmap& out) override { file_.RenderFrame(frame, out); }
  // Throws when a tag's number is not below actionCount or when two tags share a number.
  std::vector<AsepriteAction> Actions(int actionCount) const override {
    return AsepriteActions(file_, actionCount);
  }
  bool HasCenters() const override { return HasCenterSlice(file_); }
  std::optional<AsepritePoint> Center(std::uint32_t frame) const override {
    return SliceCenter(file_, frame);
  }

 private:
  AsepriteFile file_;
};

// Tags and centres have no counterpart here, so the action count is ignored, the whole run is one
// action, and callers must get centres elsewhere.
class GifAnimation final : public AnimationFile {
 public:
  explicit GifAnimation(GifFile file) : file_(std::move(file)) {}
  const std::string& Name() const override { return file_.Name(); }
  std::uint32_t FrameCount() const override { return file_.FrameCount(); }
  void RenderFrame(std::uint32_t frame, Bitmap& out) override { file_.RenderFrame(frame, out); }
  std::vector<AsepriteAction> Actions(int) const override { return EveryFrame(FrameCount()); }
  bool HasCenters() const override { return false; }
  std::optional<AsepritePoint> Center(std::uint32_t) const override { return std::nullopt; }

 private:
  GifFile file_;
};

}  // namespace

// Makes the same two tests as OpenAnimationFile, so true means a reader will be tried, not that
// the rest of the file parses.
bool LooksLikeAnimationFile(std::span<const std::uint8_t> firstBytes) {
  return LooksLikeGif(firstBytes) || LooksLikeAseprite(firstBytes);
}

std::unique_ptr<AnimationFile> OpenAnimationFile(std::vector<std::uint8_t> bytes,
                                                 std::string name) {
  // The arguments are moved from only inside a branch that returns, so the second test and the
  // final message still see them whole. Errors from the chosen reader pass to the caller, with no
  // fallback to the other one.
  if (LooksLikeGif(bytes)) {
    return std::make_unique<GifAnimation>(GifFile(std::move(bytes), std::move(name)));
  }
  if (LooksLikeAseprite(bytes)) {
    return std::make_unique<AsepriteAnimation>(AsepriteFile(std::move(bytes), std::move(name)));
  }
  throw BitmapError(name +
                    ": neither an Aseprite file nor a GIF image (its first bytes are of "
                    "neither kind)");
}

}  // namespace orvane
