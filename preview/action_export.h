#pragma once
// Writing an action's pictures into a folder: action-<q>.gif and action-<q>.png, as the command
// line's `render` and the viewer's "Export" write them.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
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

// An export's steps: one per GIF image, kSheetStepsPerFrame per frame for the sheet (its RGBA
// rows take about that much longer to filter and compress than a frame's GIF image: 77 % and
// 13 % of `render --scale 16` on eight 160 x 160 frames), and one for moving the files in place.
inline constexpr std::size_t kSheetStepsPerFrame = 6;
std::size_t ExportStepCount(std::span<const ActionPreview* const> actions);

// How an export reports its steps and hears that it is no longer wanted.
struct ExportSteps {
  // Called after each step with the steps done so far and ExportStepCount.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Checked before each step; once set, the export stops and nothing is moved in place.
  const std::atomic<bool>* cancel = nullptr;
};

// Writes action-<q>.gif (the animation, `options`) and action-<q>.png (the sheet at
// options.scale) of each of `actions` into `directory`, all or none: every limit is checked
// first (CheckExport), each file is made complete under a temporary name (the GIF written as it
// is encoded), and all are moved in place only once every one is complete. Returns false when
// `steps.cancel` stopped it: the temporary files are removed and no file changed.
// Throws FileError when a file cannot be written, Error naming the file when a picture would be
// too large; files not moved in place keep their old content (or stay absent).
bool ExportActions(std::span<const ActionPreview* const> actions,
                   const std::filesystem::path& directory, const RenderOptions& options,
                   Files& files = SystemFiles(), const ExportSteps& steps = {});
// The same for one action.
bool ExportAction(const ActionPreview& action, const std::filesystem::path& directory,
                  const RenderOptions& options, Files& files = SystemFiles(),
                  const ExportSteps& steps = {});

}  // namespace orvane::preview
