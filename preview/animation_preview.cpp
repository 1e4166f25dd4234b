/*
 * Builds the action previews over a VdFile, either read from disk or parsed from bytes that a
 * conversion has just assembled in memory. Both ways end in the private constructor, so previews
 * behave alike whatever the source.
 */
#include "preview/animation_preview.h"

#include <utility>

#include "conversion/writer.h"

namespace orvane::preview {

// The previews point into the VdFile. Holding it on the heap keeps those pointers valid when an
// AnimationPreview is moved, as the factory functions may do.
AnimationPreview::AnimationPreview(VdFile file) : file_(std::make_unique<VdFile>(std::move(file))) {
  actions_.reserve(file_->actions.size());
  for (const VdAction& action : file_->actions) actions_.emplace_back(*file_, action);
}

AnimationPreview AnimationPreview::OpenVdFile(const std::filesystem::path& path, Files& files) {
  return AnimationPreview(ReadVdFile(files, path));
}

AnimationPreview AnimationPreview::LoadSourceFolder(const SourceFolder& folder,
                                                    const AnimationType& type,
                                                    const ProgressSink& progress, Files& files,
                                                    const LoadOptions& options) {
  IndexStream index;
  DataStream data;
  LoadReport report =
      LoadAnimation(folder, type, index, data, progress, MessageSink{}, files, options);
  const std::string name = DisplayPath(PathFromUtf8(folder.Directory())) + " (converted in memory)";
  AnimationPreview preview(ParseVd(AssembleAnimation(type, index, data, name), name));
  // The constructor leaves the report empty, so it is filled in afterwards.
  preview.report_ = std::move(report);
  return preview;
}

const ActionPreview* AnimationPreview::FindAction(int number) const {
  for (const ActionPreview& action : actions_) {
    if (action.Number() == number) return &action;
  }
  return nullptr;
}

}  // namespace orvane::preview
