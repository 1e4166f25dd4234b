#pragma once
// Writing an action's pictures into a folder: action-<q>.gif and action-<q>.png, as the command
// line's `render` and the viewer's "Export" write them.

#include <filesystem>
#include <span>
#include <string>

#include "platform/files.h"
#include "preview/action_preview.h"
#include "preview/action_render.h"

namespace orvane::preview {

// Throws Error naming the file (action-<q>.gif or .png in `directory`) when a picture of one of
// `actions` would be too large; nothing is made or written.
void CheckExport(std::span<const ActionPreview* const> actions,
                 const std::filesystem::path& directory, const RenderOptions& options);

// Writes action-<q>.gif (the animation, `options`) and action-<q>.png (the sheet at
// options.scale) of each of `actions` into `directory`, all or none: every limit is checked
// first (CheckExport), each file is made complete under a temporary name (the GIF written as it
// is encoded), and all are moved in place only once every one is complete.
// Throws FileError when a file cannot be written, Error naming the file when a picture would be
// too large; files not moved in place keep their old content (or stay absent).
void ExportActions(std::span<const ActionPreview* const> actions,
                   const std::filesystem::path& directory, const RenderOptions& options,
                   Files& files = SystemFiles());
// The same for one action.
void ExportAction(const ActionPreview& action, const std::filesystem::path& directory,
                  const RenderOptions& options, Files& files = SystemFiles());

}  // namespace orvane::preview
