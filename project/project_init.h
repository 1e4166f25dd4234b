#pragma once
// A starting project file: every folder under a folder that holds a centre list or frame files
// becomes one [[animation]], its type left for the user to fill in.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace orvane {

inline constexpr const char* kProjectFileName = "orvane.toml";

// The source folders under `folder` (itself included), as paths relative to it with '/'
// between parts, sorted. Hidden folders (a name starting with '.') are not entered.
std::vector<std::string> FindSourceFolders(const std::filesystem::path& folder);

// The text of a project file for `sources` (relative to the project's folder).
std::string StartingProjectText(const std::vector<std::string>& sources);

// Writes `folder`/orvane.toml listing FindSourceFolders(folder) and returns its path. Throws
// ProjectError when a project file is already there (it is left as it is) and FileError when
// the folder cannot be read or the file written.
std::filesystem::path WriteStartingProject(const std::filesystem::path& folder,
                                           Files& files = SystemFiles());

}  // namespace orvane
