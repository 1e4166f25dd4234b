#include "preview/action_export.h"

#include <memory>
#include <system_error>
#include <vector>

#include "platform/errors.h"

namespace orvane::preview {

namespace fs = std::filesystem;

namespace {

// Makes the bytes of a picture and writes them over `path`; a picture that cannot be made is
// reported as an Error naming `path`.
template <typename MakeBytes>
void WritePicture(Files& files, const fs::path& path, MakeBytes make) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = make();
  } catch (const FileError&) {
    throw;
  } catch (const Error& error) {
    throw Error(DisplayPath(path) + ": cannot render (" + error.what() + ")");
  }
  const std::unique_ptr<OutputFile> out = files.CreateReplacing(path);
  out->Write(bytes.data(), bytes.size());
  out->Commit();
}

}  // namespace

void ExportAction(const ActionPreview& action, const fs::path& directory,
                  const RenderOptions& options, Files& files) {
  const std::string stem = "action-" + std::to_string(action.Number());
  WritePicture(files, directory / (stem + ".gif"), [&] { return ActionGif(action, options); });
  WritePicture(files, directory / (stem + ".png"),
               [&] { return ActionSheetPng(action, options.scale); });
}

}  // namespace orvane::preview
