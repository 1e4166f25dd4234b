#pragma once
// An animation opened for preview: a VD file as read, or a source folder as `convert` would
// write it (converted in memory, nothing written), with one ActionPreview per action with
// frames.

#include <filesystem>
#include <memory>
#include <vector>

#include "conversion/loader.h"
#include "conversion/sinks.h"
#include "conversion/source_folder.h"
#include "conversion/vd_reader.h"
#include "preview/action_preview.h"
#include "platform/files.h"

namespace orvane::preview {

class AnimationPreview {
 public:
  // Reads and checks a VD file. Throws FileError when it cannot be read, VdFormatError (the
  // first rule broken, as `check` reports it) when it is not a valid VD file.
  static AnimationPreview OpenVdFile(const std::filesystem::path& path,
                                     Files& files = SystemFiles());

  // Converts a source folder with LoadAnimation and AssembleAnimation, exactly as `convert`
  // would, and reads the bytes back: colours reduced to 15 bits, background left out, pixels
  // whose colour found no palette slot stored as index 0 (or, with options.reduceColours, the
  // colours reduced as `convert --reduce-colours` does). Throws what LoadAnimation throws.
  // Progress as LoadAnimation's.
  static AnimationPreview LoadSourceFolder(const SourceFolder& folder, const AnimationType& type,
                                           const ProgressSink& progress = {},
                                           Files& files = SystemFiles(),
                                           const LoadOptions& options = {});

  const VdFile& File() const { return *file_; }
  // What the conversion found (lost and reduced colours, ...); empty for a VD file.
  const LoadReport& Report() const { return report_; }
  const AnimationType& Type() const { return file_->type; }
  // The actions with frames, ascending.
  const std::vector<ActionPreview>& Actions() const { return actions_; }
  // The action numbered `number`, or null when it has no frames (or there is none).
  const ActionPreview* FindAction(int number) const;

 private:
  explicit AnimationPreview(VdFile file);

  std::unique_ptr<VdFile> file_;  // kept in one place: the actions refer to it
  std::vector<ActionPreview> actions_;
  LoadReport report_;
};

}  // namespace orvane::preview
