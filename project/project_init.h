#pragma once
// A starting project file: every folder under a folder that holds a centre list, frame files or
// action files, and every Aseprite file in a folder that holds none of those, becomes one
// [[animation]], its type left for the user to fill in.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace orvane {

inline constexpr const char* kProjectFileName = "orvane.toml";

// The sources under `folder` (itself included): source folders and Aseprite files, as paths
// relative to it with '/' between parts, sorted. Hidden folders (a name starting with '.') are
// not entered.
std::vector<std::string> FindSources(const std::filesystem::path& folder);

// The text of a project file for `sources` (relative to the project's folder).
std::string StartingProjectText(const std::vector<std::string>& sources);

// Writes `folder`/orvane.toml listing FindSources(folder) and returns its path. Throws
// ProjectError when a project file is already there (it is left as it is) and FileError when
// the folder cannot be read or the file written.
std::filesystem::path WriteStartingProject(const std::filesystem::path& folder,
                                           Files& files = SystemFiles());

}  // namespace orvane
