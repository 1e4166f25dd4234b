#pragma once
// What `orvane build` shows: one line per animation as it finishes, a bar for the whole build
// on a terminal, a summary table at the end; in a dry run, what would be built and why.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "project/build.h"

namespace orvane::cli {

class BuildDisplay {
 public:
  // Results and the table go to `out`, progress and failures to `err`. `quiet` keeps only the
  // failures; `terminal` draws the bar on `err`.
  BuildDisplay(std::ostream& out, std::ostream& err, bool quiet, bool terminal);

  // The reports to hand to BuildProject.
  BuildEvents Events();

  // The table (or the one line of a build with nothing to do, or a dry run's count).
  void Summary(const Project& project, const BuildSummary& summary, bool dryRun);

  // A line of its own on the progress stream (failures and notes; shown even when quiet).
  void Note(const std::string& text);

 private:
  void Finished(const Project& project, const AnimationResult& result);
  void ClearBar();
  void DrawBar();

  std::ostream& out_;
  std::ostream& err_;
  bool quiet_;
  bool terminal_;
  std::size_t toBuild_ = 0;
  std::size_t built_ = 0;  // finished among those to build
  bool barShown_ = false;
  std::vector<std::string> upToDate_;  // their lines, shown once the plan is known
};

// Loads the project file; a project that cannot be used is reported on `err` ("orvane: ...")
// and gives nothing.
std::optional<Project> LoadProjectOrReport(const std::filesystem::path& file, std::ostream& err);

}  // namespace orvane::cli
