#pragma once
// What the last build saw, kept in one small file beside the project file (StateFilePath), so
// that the next build converts only what changed.
//
// For each animation, keyed by its output: the settings and program version it was built with,
// each input's size, time and content hash, and the same for the output it wrote. The file is
// replaced whole (written under a temporary name, then moved over the old one), so it is always
// either the old or the new state. A missing or garbled state file is an empty state: every
// animation is built again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace orvane {

// One file as a build saw it; `present` false for a file that was missing (a centre list may
// be).
struct FileRecord {
  std::string path;  // UTF-8
  bool present = false;
  std::uint64_t size = 0;
  std::int64_t time = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileRecord&) const = default;
};

struct AnimationRecord {
  std::string settings;  // SettingsText of the animation it was built from
  std::string version;   // the program version that built it
  FileRecord output;
  std::vector<FileRecord> inputs;
  bool operator==(const AnimationRecord&) const = default;
};

struct BuildState {
  std::map<std::string, AnimationRecord> animations;  // by output path, UTF-8
  bool operator==(const BuildState&) const = default;
};

// The state file of the project file `projectFile`: ".<project file name>.state" beside it
// (".orvane.toml.state" for orvane.toml).
std::filesystem::path StateFilePath(const std::filesystem::path& projectFile);

// Reads the state; empty when the file is missing, unreadable or not a state file.
BuildState ReadBuildState(const std::filesystem::path& stateFile, Files& files = SystemFiles());

// Replaces the state file in one step. Throws FileError when it cannot be written (the old file
// then stays as it was).
void WriteBuildState(const std::filesystem::path& stateFile, const BuildState& state,
                     Files& files = SystemFiles());

// A 64-bit hash of `path`'s content, read through `buffer` (reused). Throws FileError when it
// cannot be read.
std::uint64_t HashFile(const std::filesystem::path& path, std::vector<std::uint8_t>& buffer,
                       Files& files = SystemFiles());

// `path` as it is now, its hash read only when `known` (the last build's record) disagrees in
// size or time; a missing file gives a record with present false. Throws FileError when a file
// that exists cannot be read.
FileRecord ObserveFile(const std::filesystem::path& path, const FileRecord* known,
                       std::vector<std::uint8_t>& buffer, Files& files = SystemFiles());

}  // namespace orvane
