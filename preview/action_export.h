#pragma once
// Writing an action's pictures into a folder: action-<q>.gif and action-<q>.png, as the command
// line's `render` and the viewer's "Export" write them.

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "preview/action_preview.h"
#include "preview/action_render.h"

namespace orvane::preview {

// Writes action-<q>.gif (the animation, `options`) and action-<q>.png (the sheet at
// options.scale) into `directory`, each complete under a temporary name, then moved in place.
// Throws FileError when a file cannot be written, Error naming the file when a picture would be
// too large; a file not written keeps its old content (or stays absent).
void ExportAction(const ActionPreview& action, const std::filesystem::path& directory,
                  const RenderOptions& options, Files& files = SystemFiles());

}  // namespace orvane::preview
