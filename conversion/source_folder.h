#pragma once
// SourceFolder: what a source folder is. It holds the centre list `liste.txt` and one picture
// file per frame for frame k of action q (both numbers decimal, no leading zeros): `q_k.bmp`,
// or `q_k.png` where there is no `q_k.bmp`. An action's frames are 0..F-1 where a file for each
// of 0..F-1 exists and neither file for F does.
//
// Names are looked up as the system does: on Windows without regard to letter case (Q_K.BMP
// is the same file), on Linux exactly as written. Every name is the folder's text exactly as
// the user gave it, the native path separator, and the file name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // "q_k.bmp", the file name of frame k of action q (and "q_k.png" for its PNG file).
  static std::string FrameFileName(int action, int frame);
  static std::string PngFrameFileName(int action, int frame);
  static constexpr std::string_view kCenterListName = "liste.txt";

  // The paths of the two files frame k of action q may be read from.
  std::filesystem::path FramePath(int action, int frame) const;
  std::filesystem::path PngFramePath(int action, int frame) const;
  std::filesystem::path CenterListPath() const;

  // The file frame k of action q is read from, as found.
  struct FoundFrame {
    std::filesystem::path path;  // q_k.bmp when it exists, else q_k.png
    bool bmpAndPng = false;      // both exist (the BMP file is the one read)
  };
  // The frame's file: q_k.bmp when it is a regular file (links followed), else q_k.png when it
  // is one, else nothing. Never throws.
  std::optional<FoundFrame> FrameFile(Files& files, int action, int frame) const;
  // Whether frame k of action q has a file. Never throws.
  bool HasFrame(Files& files, int action, int frame) const;
  // The number of frames of `action`: F when frames 0..F-1 exist and frame F does not.
  int CountFrames(Files& files, int action) const;
  // The files of frames 0..F-1 of `action`, as FrameFile finds them (F as CountFrames gives it).
  std::vector<FoundFrame> FindFrames(Files& files, int action) const;

 private:
  std::filesystem::path InFolder(std::string_view name) const;

  std::string directory_;
};

}  // namespace orvane
