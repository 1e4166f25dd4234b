#pragma once
// `orvane build [PROJECT] [--jobs N] [--force] [--dry-run] [--watch] [--quiet]` and
// `orvane build --init [DIR]`: every animation of a project file that changed, on every core.

#include <string>

#include <CLI/CLI.hpp>

namespace orvane::cli {

struct BuildCommandOptions {
  std::string path;     // the project file (or its folder); with --init, the folder to list
  int jobs = 0;         // 0: one per core
  bool force = false;   // build every animation
  bool dryRun = false;  // say what would be built and why
  bool watch = false;   // build again whenever an input or the project file changes
  bool quiet = false;   // failures only
  bool init = false;    // write a starting project file
};

CLI::App* AddBuildCommand(CLI::App& app, BuildCommandOptions& options);

// Returns kExitDone when every animation is built or up to date, kExitFailed when one failed,
// kExitUsage for a project file that cannot be used.
int RunBuild(const BuildCommandOptions& options);

}  // namespace orvane::cli
