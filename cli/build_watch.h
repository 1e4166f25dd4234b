#pragma once
// `orvane build --watch`: build, then wait for a change to an input or to the project file and
// build again what it touches, until Ctrl+C.

#include <filesystem>

#include "cli/build_display.h"
#include "project/build.h"

namespace orvane::cli {

// Returns the exit code of the last build once the user interrupts the wait.
int WatchProject(const std::filesystem::path& file, const BuildOptions& options,
                 BuildDisplay& display);

// The folders a watch of `project` looks at: the project's folder, each source, the folder of
// each source and of each input. Without a project, the project file's folder only.
std::vector<std::filesystem::path> WatchedFolders(const std::filesystem::path& projectFile,
                                                  const Project* project);

// Whether the change of `path` can change what a build of `project` does: the project file
// itself, or a file in a watched source folder that is neither an output, the state file nor a
// temporary file (a name starting with '.').
bool TouchesProject(const std::filesystem::path& path, const std::filesystem::path& projectFile,
                    const Project* project);

}  // namespace orvane::cli
