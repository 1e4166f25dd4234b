#pragma once
// The "..." click, whatever the window's toolkit: choosing the directory of the source frames.

#include <filesystem>
#include <optional>

#include "ui/core/dialogs.h"

namespace orvane {

// Lets the user choose the source directory, starting at the process's current directory (not
// at the directory typed in the window). Returns the chosen directory's full path, which
// replaces the window's directory text, or nothing when the user cancelled.
std::optional<std::filesystem::path> ChooseSourceDirectory(FormDialogs& dialogs);

}  // namespace orvane
