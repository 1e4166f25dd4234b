#include "ui/core/source_directory.h"

#include <system_error>

namespace orvane {

std::optional<std::filesystem::path> ChooseSourceDirectory(FormDialogs& dialogs) {
  // Without a current directory the chooser starts where the toolkit likes.
  std::error_code noCurrentDirectory;
  const std::filesystem::path start = std::filesystem::current_path(noCurrentDirectory);
  const std::optional<std::filesystem::path> chosen = dialogs.ChooseDirectory(start);
  if (!chosen) return std::nullopt;
  return std::filesystem::absolute(*chosen);
}

}  // namespace orvane
