#pragma once
// What a project window shows and does, without a toolkit: the project's animations with their
// state (up to date, needs building and why, building, failed with the message), "Build" on a
// thread of its own so the window stays responsive, and the output to open in the preview.
//
// The window's thread owns the model: it calls TakeProgress() from a timer while Building(),
// and the rows change only there.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "project/build.h"

namespace orvane::ui {

class ProjectModel;

enum class AnimationState { kUpToDate, kNeedsBuilding, kBuilding, kFailed };

struct ProjectRow {
  std::string name;  // the source as the project file writes it
  std::filesystem::path output;
  AnimationState state = AnimationState::kNeedsBuilding;
  std::string detail;  // why it needs building, or the failure's message
};

// The state's text for a list: "up to date", "needs building (<why>)", "building ...",
// "failed: <message>".
std::string StateText(const ProjectRow& row);

// The list's line for a row: "<name>: <state>".
std::string RowLine(const ProjectRow& row);

// The status line: "Building ... 3 of 5" while building, else "<n> up to date, <n> to build,
// <n> failed".
std::string StatusText(const ProjectModel& model);

// Whether the windowed program's arguments name a project file: one argument ending in ".toml"
// (any case).
bool NamesProjectFile(const std::vector<std::string>& arguments);

class ProjectModel {
 public:
  ProjectModel() = default;
  ~ProjectModel();  // stops a build in progress and waits for it
  ProjectModel(const ProjectModel&) = delete;
  ProjectModel& operator=(const ProjectModel&) = delete;

  // Opens the project file and finds each animation's state (nothing is converted or written).
  // Throws ProjectError or FileError for a project that cannot be used; the model is then as
  // it was.
  void Open(const std::filesystem::path& file);

  // Reads the project file again and finds the states anew.
  // REQUIRES: a project is open and no build is running.
  void Refresh();

  const std::filesystem::path& File() const { return file_; }
  const std::vector<ProjectRow>& Rows() const { return rows_; }

  // Starts building what needs it (`jobs` at once, 0: one per core). False when a build is
  // already running or no project is open.
  bool StartBuild(int jobs = 0);
  bool Building() const { return worker_.joinable(); }

  // Brings what the build reported since the last call into the rows; true when a row changed.
  // Once the build has ended it also ends Building().
  bool TakeProgress();

  // Finished and total animations of the build in progress (or of the last one).
  std::size_t Finished() const { return finished_; }
  std::size_t Total() const { return total_; }

  // Waits for the build in progress to end, then takes its last reports.
  void WaitForBuild();

  // The VD file to open in the preview for `row`, when it has been written.
  std::optional<std::filesystem::path> OutputToPreview(std::size_t row) const;

 private:
  void ApplyPlan(const BuildSummary& summary);

  std::filesystem::path file_;
  std::optional<Project> project_;
  std::vector<ProjectRow> rows_;
  std::map<std::size_t, std::string> failures_;  // of the last build, by row

  std::size_t finished_ = 0;
  std::size_t total_ = 0;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;  // guards what follows: the worker's reports
  std::vector<AnimationResult> reported_;
  std::optional<std::size_t> reportedTotal_;
};

}  // namespace orvane::ui
