#pragma once
// `orvane convert DIR --type TYPE --output FILE [--reduce-colours]`: one conversion run from the
// command line.

#include <string>

#include <CLI/CLI.hpp>

namespace orvane::cli {

struct ConvertOptions {
  std::string directory;      // the source directory text, exactly as given
  int typePosition = -1;      // 0 High, 1 Low, 2 Other
  std::string output;         // the VD file to write
  bool quiet = false;         // no status lines and no progress
  bool reduceColors = false;  // 255 chosen colours for an action that draws more
};

// Adds the subcommand to `app`; parsing fills `options`.
CLI::App* AddConvertCommand(CLI::App& app, ConvertOptions& options);

// Runs the conversion. Status lines, progress and messages go to standard error.
// Returns kExitDone, or kExitNothingToConvert when no action has a frame.
// Throws the conversion's failures (orvane::Error and its kinds) to the caller.
int RunConvert(const ConvertOptions& options);

}  // namespace orvane::cli
