#include "conversion/source_folder.h"

#include <limits>

namespace orvane {

std::string SourceFolder::FrameFileName(int action, int frame) {
  return std::to_string(action) + "_" + std::to_string(frame) + ".bmp";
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

std::filesystem::path SourceFolder::CenterListPath() const { return InFolder(kCenterListName); }

bool SourceFolder::HasFrame(Files& files, int action, int frame) const {
  return files.IsFile(FramePath(action, frame));
}

int SourceFolder::CountFrames(Files& files, int action) const {
  int count = 0;
  while (count < std::numeric_limits<int>::max() && HasFrame(files, action, count)) ++count;
  return count;
}

}  // namespace orvane
