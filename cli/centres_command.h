#pragma once
// `orvane centres DIR`: each frame's centre as a conversion takes it, and where it comes from;
// with --set, a frame's centre (or every frame's of one action) written into liste.txt.

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace orvane::cli {

struct CentersOptions {
  std::string directory;
  std::optional<int> typePosition;  // limits the actions listed to those of the type
  std::vector<std::string> set;     // Q[:K] X Y, when given
};

CLI::App* AddCentersCommand(CLI::App& app, CentersOptions& options);

// Lists the centres on standard output, or sets them. Returns kExitDone.
// Throws FileError, ConversionError or Error naming the file (and line) at fault, and Error for
// a --set that names no frame.
int RunCenters(const CentersOptions& options);

}  // namespace orvane::cli
