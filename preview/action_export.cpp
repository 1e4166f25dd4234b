#include "preview/action_export.h"

#include <memory>
#include <system_error>
#include <vector>

#include "platform/errors.h"

namespace orvane::preview {

namespace fs = std::filesystem;

namespace {

std::string Stem(const ActionPreview& action) {
  return "action-" + std::to_string(action.Number());
}

// Runs `make`; a picture that cannot be made is reported as an Error naming `path`.
template <typename Make>
void Naming(const fs::path& path, Make make) {
  try {
    make();
  } catch (const FileError&) {
    throw;
  } catch (const Error& error) {
    throw Error(DisplayPath(path) + ": cannot render (" + error.what() + ")");
  }
}

}  // namespace

void CheckExport(std::span<const ActionPreview* const> actions, const fs::path& directory,
                 const RenderOptions& options) {
  for (const ActionPreview* action : actions) {
    const fs::path gif = directory / (Stem(*action) + ".gif");
    const fs::path png = directory / (Stem(*action) + ".png");
    Naming(gif, [&] { CheckGifSize(*action, options); });
    Naming(png, [&] { CheckSheetSize(*action, options.scale); });
  }
}

void ExportActions(std::span<const ActionPreview* const> actions, const fs::path& directory,
                   const RenderOptions& options, Files& files) {
  CheckExport(actions, directory, options);
  // Every file stays under its temporary name until all are complete: a failure removes them.
  std::vector<std::unique_ptr<OutputFile>> made;
  for (const ActionPreview* action : actions) {
    const fs::path gif = directory / (Stem(*action) + ".gif");
    made.push_back(files.CreateReplacing(gif));
    OutputFile& gifFile = *made.back();
    Naming(gif, [&] {
      WriteActionGif(*action, options, [&](std::span<const std::uint8_t> bytes) {
        gifFile.Write(bytes.data(), bytes.size());
      });
    });
    const fs::path png = directory / (Stem(*action) + ".png");
    std::vector<std::uint8_t> sheet;
    Naming(png, [&] { sheet = ActionSheetPng(*action, options.scale); });
    made.push_back(files.CreateReplacing(png));
    made.back()->Write(sheet.data(), sheet.size());
  }
  for (const std::unique_ptr<OutputFile>& file : made) file->Commit();
}

void ExportAction(const ActionPreview& action, const fs::path& directory,
                  const RenderOptions& options, Files& files) {
  const ActionPreview* const one[] = {&action};
  ExportActions(one, directory, options, files);
}

}  // namespace orvane::preview
