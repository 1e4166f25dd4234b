#pragma once
// A file layer that reads a source folder as it would be with the viewer's edited centres saved:
// liste.txt reads as the edited bytes, every other file as it is on disk. Converting through it
// gives what `convert` gives once the edits are saved, without writing anything.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/files.h"

namespace orvane::viewer {

class EditedCenterFiles final : public Files {
 public:
  // REQUIRES: `disk` outlives this object.
  EditedCenterFiles(Files& disk, std::filesystem::path centerList, std::vector<std::uint8_t> bytes)
      : disk_(disk), centerList_(std::move(centerList)), bytes_(std::move(bytes)) {}

  bool IsFile(const std::filesystem::path& path) override {
    return path == centerList_ || disk_.IsFile(path);
  }
  std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) override {
    return disk_.ListFolder(folder);
  }
  bool NamesIgnoreCase() const override { return disk_.NamesIgnoreCase(); }
  void ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& out) override {
    if (path != centerList_) return disk_.ReadAll(path, out);
    out = bytes_;
  }
  std::unique_ptr<InputFile> OpenForReading(const std::filesystem::path& path) override {
    if (path == centerList_) return Files::OpenForReading(path);
    return disk_.OpenForReading(path);
  }
  std::unique_ptr<OutputFile> CreateReplacing(const std::filesystem::path& target) override {
    return disk_.CreateReplacing(target);
  }

 private:
  Files& disk_;
  std::filesystem::path centerList_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace orvane::viewer
