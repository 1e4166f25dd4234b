#include "conversion/source_folder.h"

#include <limits>

namespace orvane {

std::string SourceFolder::FrameFileName(int action, int frame) {
  return std::to_string(action) + "_" + std::to_string(frame) + ".bmp";
}

std::string SourceFolder::PngFrameFileName(int action, int frame) {
  return std::to_string(action) + "_" + std::to_string(frame) + ".png";
}

std::filesystem::path SourceFolder::InFolder(std::string_view name) const {
  std::string text = directory_;
  text.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
  text.append(name);
  return PathFromUtf8(text);
}

std::filesystem::path SourceFolder::FramePath(int action, int frame) const {
  return InFolder(FrameFileName(action, frame));
}

std::filesystem::path SourceFolder::PngFramePath(int action, int frame) const {
  return InFolder(PngFrameFileName(action, frame));
}

std::filesystem::path SourceFolder::CenterListPath() const { return InFolder(kCenterListName); }

std::optional<SourceFolder::FoundFrame> SourceFolder::FrameFile(Files& files, int action,
                                                                int frame) const {
  std::filesystem::path bmp = FramePath(action, frame);
  std::filesystem::path png = PngFramePath(action, frame);
  const bool hasPng = files.IsFile(png);
  if (files.IsFile(bmp)) return FoundFrame{std::move(bmp), hasPng};
  if (hasPng) return FoundFrame{std::move(png), false};
  return std::nullopt;
}

bool SourceFolder::HasFrame(Files& files, int action, int frame) const {
  return FrameFile(files, action, frame).has_value();
}

std::vector<SourceFolder::FoundFrame> SourceFolder::FindFrames(Files& files, int action) const {
  std::vector<FoundFrame> found;
  while (found.size() < static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    std::optional<FoundFrame> frame = FrameFile(files, action, static_cast<int>(found.size()));
    if (!frame) break;
    found.push_back(std::move(*frame));
  }
  return found;
}

int SourceFolder::CountFrames(Files& files, int action) const {
  int count = 0;
  while (count < std::numeric_limits<int>::max() && HasFrame(files, action, count)) ++count;
  return count;
}

}  // namespace orvane
