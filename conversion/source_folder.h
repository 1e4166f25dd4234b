#pragma once
// SourceFolder: what a source folder is. It holds the centre list `liste.txt` and one picture
// file per frame, `q_k.bmp` for frame k of action q (both numbers decimal, no leading zeros).
// An action's frames are 0..F-1 where the files for 0..F-1 exist and the one for F does not.
//
// Names are looked up as the system does: on Windows without regard to letter case (Q_K.BMP
// is the same file), on Linux exactly as written. Every name is the folder's text exactly as
// the user gave it, the native path separator, and the file name.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace orvane {

class SourceFolder {
 public:
  // `directory` is UTF-8 text, used exactly as given (a trailing separator is kept).
  explicit SourceFolder(std::string directory) : directory_(std::move(directory)) {}
  static SourceFolder FromPath(const std::filesystem::path& directory) {
    return SourceFolder(PathToUtf8(directory));
  }

  const std::string& Directory() const { return directory_; }

  // "q_k.bmp", the file name of frame k of action q.
  static std::string FrameFileName(int action, int frame);
  static constexpr std::string_view kCenterListName = "liste.txt";

  std::filesystem::path FramePath(int action, int frame) const;
  std::filesystem::path CenterListPath() const;

  // Whether frame k of action q exists (a regular file, links followed). Never throws.
  bool HasFrame(Files& files, int action, int frame) const;
  // The number of frames of `action`: F when frames 0..F-1 exist and frame F does not.
  int CountFrames(Files& files, int action) const;

 private:
  std::filesystem::path InFolder(std::string_view name) const;

  std::string directory_;
};

}  // namespace orvane
