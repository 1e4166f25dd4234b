/*
 * Builds the texts that tell the user where centres come from when the viewer does not edit them.
 * FindFixedCenters takes one of two paths: a source that is itself a file gets one text for all
 * actions, while a folder is scanned and gets a text per action. Both look for a centre slice by
 * reading the file's bytes, and TextFor later picks the text to show.
 */
#include "ui/core/center_origin.h"

#include <optional>
#include <vector>

#include "image/aseprite_actions.h"
#include "image/aseprite_reader.h"

namespace orvane::viewer {
namespace {

std::string FileName(const std::filesystem::path& path) { return PathToUtf8(path.filename()); }

// The name of the centre slice of `file`, when it is an Aseprite file that has one.
std::optional<std::string> CenterSliceName(const std::filesystem::path& file, Files& files) {
  std::vector<std::uint8_t> bytes;
  files.ReadAll(file, bytes);
  // The content decides, not the extension, so other formats leave here before the parser sees
  // them.
  if (!LooksLikeAseprite(bytes)) return std::nullopt;
  const AsepriteFile animation(std::move(bytes), PathToUtf8(file));
  const AsepriteSlice* slice = CenterSlice(animation);
  if (slice == nullptr) return std::nullopt;
  return slice->name;
}

// The slice is tried before liste.txt. No branch returns an empty text, which matters because
// TextFor takes an empty wholeSource to mean a folder source.
std::string WholeFileText(const std::filesystem::path& file, Files& files) {
  if (const std::optional<std::string> slice = CenterSliceName(file, files)) {
    return SliceCenterText(*slice, file);
  }
  const SourceFolder beside = SourceFolder::FromPath(file.parent_path());
  if (files.IsFile(beside.CenterListPath())) {
    return "Centres from the liste.txt beside " + FileName(file) + ": edit them there";
  }
  return FileName(file) + " gives no centres: every centre is (0, 0)";
}

}  // namespace

std::string FixedCenters::TextFor(int action) const {
  if (!wholeSource.empty()) return wholeSource;
  const auto found = actions.find(action);
  return found == actions.end() ? std::string() : found->second;
}

std::string SliceCenterText(const std::string& sliceName, const std::filesystem::path& file) {
  return "Centres from the slice '" + sliceName + "' in " + FileName(file) +
         ": edit them in Aseprite";
}

FixedCenters FindFixedCenters(const SourceFolder& source, const AnimationType& type, Files& files) {
  FixedCenters fixed;
  const std::filesystem::path path = PathFromUtf8(source.Directory());
  if (files.IsFile(path)) {
    fixed.wholeSource = WholeFileText(path, files);
    return fixed;
  }
  const SourceContents contents = source.Scan(files);
  for (int action = 0; action < type.actionCount; ++action) {
    const std::optional<SourceContents::ActionFile> file = contents.WholeActionFile(action);
    // Frame files win over the action's file.
    if (!file || contents.FrameFile(action, 0)) continue;
    // Without a slice the action stays out of the map, so TextFor returns "" for it.
    if (const std::optional<std::string> slice = CenterSliceName(file->path, files)) {
      fixed.actions[action] = SliceCenterText(*slice, file->path);
    }
  }
  return fixed;
}

}  // namespace orvane::viewer
