#include "preview/animation_preview.h"

#include <utility>

#include "conversion/writer.h"

namespace orvane::preview {

AnimationPreview::AnimationPreview(VdFile file) : file_(std::make_unique<VdFile>(std::move(file))) {
  actions_.reserve(file_->actions.size());
  for (const VdAction& action : file_->actions) actions_.emplace_back(*file_, action);
}

AnimationPreview AnimationPreview::OpenVdFile(const std::filesystem::path& path, Files& files) {
  return AnimationPreview(ReadVdFile(files, path));
}

AnimationPreview AnimationPreview::LoadSourceFolder(const SourceFolder& folder,
                                                    const AnimationType& type,
                                                    const ProgressSink& progress, Files& files) {
  IndexStream index;
  DataStream data;
  LoadAnimation(folder, type, index, data, progress, MessageSink{}, files);
  const std::string name = DisplayPath(PathFromUtf8(folder.Directory())) + " (converted in memory)";
  return AnimationPreview(ParseVd(AssembleAnimation(type, index, data, name), name));
}

const ActionPreview* AnimationPreview::FindAction(int number) const {
  for (const ActionPreview& action : actions_) {
    if (action.Number() == number) return &action;
  }
  return nullptr;
}

}  // namespace orvane::preview
