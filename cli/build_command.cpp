/*
 * Turns the parsed options of the build command into one of three runs: writing a starting
 * project, watching, or a single build. RunBuild tests them in that order, so --init wins over the
 * rest. A single build loads the project, passes the display's events to BuildProject and then
 * prints the summary.
 */
#include "cli/build_command.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli/build_display.h"
#include "cli/build_watch.h"
#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "cli/terminal.h"
#include "project/build.h"

namespace orvane::cli {
namespace {

// An empty path means the default name in the current folder, and a folder gets that name
// appended.
std::filesystem::path ProjectFile(const BuildCommandOptions& options) {
  if (options.path.empty()) return kProjectFileName;
  const std::filesystem::path path = PathFromUtf8(options.path);
  // With the error_code overload a path that cannot be examined counts as no folder instead of
  // throwing; it is then returned as a file, and loading reports the problem.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return path / kProjectFileName;
  return path;
}

int RunInit(const BuildCommandOptions& options) {
  const std::filesystem::path folder = options.path.empty() ? "." : PathFromUtf8(options.path);
  const std::filesystem::path file = WriteStartingProject(folder);
  if (!options.quiet) {
    std::cout << "Wrote " << PathToUtf8(file) << ": fill in each animation's type.\n";
  }
  return kExitDone;
}

}  // namespace

// CLI11 keeps references to the fields of `options` and fills them during parsing, so the object
// must outlive `app`'s parse.
CLI::App* AddBuildCommand(CLI::App& app, BuildCommandOptions& options) {
  CLI::App* command = app.add_subcommand(
      "build",
      "Build every animation of a project file (orvane.toml) whose output is missing or out "
      "of date, in parallel");
  command
      ->add_option("project", options.path,
                   "Project file, or its folder (default: ./orvane.toml); with --init, the "
                   "folder to list (default: .)")
      ->check(NonEmptyPath());
  command->add_option("-j,--jobs", options.jobs, "Animations converted at once (default: cores)")
      ->check(CLI::Range(1, 1024));
  command->add_flag("-f,--force", options.force, "Build every animation, changed or not");
  command->add_flag("-n,--dry-run", options.dryRun,
                    "Say what would be built and why; convert and write nothing");
  command->add_flag("-w,--watch", options.watch,
                    "After building, build again whatever a change to an input or to the "
                    "project file touches, until Ctrl+C");
  command->add_flag("-q,--quiet", options.quiet, "Show failures only");
  command->add_flag("--init", options.init,
                    "Write a starting orvane.toml listing every source folder under the folder");
  return command;
}

int RunBuild(const BuildCommandOptions& options) {
  if (options.init) {
    try {
      return RunInit(options);
    } catch (const ProjectError& error) {
      std::cerr << "orvane: " << error.what() << '\n';
      return kExitFailed;
    }
  }
  const std::filesystem::path file = ProjectFile(options);
  BuildOptions build;
  build.jobs = options.jobs;
  build.force = options.force;
  build.dryRun = options.dryRun;
  // The terminal test is on standard error because the bar is drawn there; redirecting standard
  // output alone leaves the bar in place.
  BuildDisplay display(std::cout, std::cerr, options.quiet, StandardErrorIsTerminal());

  // A dry run is never watched: with both flags it falls through to the single pass below.
  if (options.watch && !options.dryRun) return WatchProject(file, build, display);
  const std::optional<Project> project = LoadProjectOrReport(file, std::cerr);
  // LoadProjectOrReport has already printed the reason, so just the exit code is left to give.
  if (!project) return kExitUsage;
  const BuildSummary summary = BuildProject(*project, build, display.Events());
  display.Summary(*project, summary, options.dryRun);
  return summary.failed > 0 ? kExitFailed : kExitDone;
}

}  // namespace orvane::cli
