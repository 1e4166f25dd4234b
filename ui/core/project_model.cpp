/*
 * Keeps a list of a project's animations with their states and builds them on a worker thread.
 * Opening and refreshing make the rows from a dry run of the build. During a real build the worker
 * works on its own copy of the project and leaves its reports under the mutex; TakeProgress,
 * called by the thread that owns the model, moves them into the rows and joins the worker once it
 * is done. Until that join the model counts as building.
 */
#include "ui/core/project_model.h"

#include <algorithm>
#include <cctype>

#include "ui/core/project_design.h"

namespace orvane::ui {

std::string StateText(const ProjectRow& row) {
  switch (row.state) {
    case AnimationState::kUpToDate:
      return "up to date";
    case AnimationState::kNeedsBuilding:
      return "needs building (" + row.detail + ")";
    case AnimationState::kBuilding:
      return "building ...";
    case AnimationState::kFailed:
      return "failed: " + row.detail;
  }
  return {};
}

std::string RowLine(const ProjectRow& row) {
  return row.name + std::string(project_design::kLineSeparator) + StateText(row);
}

std::string StatusText(const ProjectModel& model) {
  if (model.Building()) {
    return std::string(project_design::kBuildingText) + " " + std::to_string(model.Finished()) +
           " of " + std::to_string(model.Total());
  }
  int upToDate = 0;
  int toBuild = 0;
  int failed = 0;
  for (const ProjectRow& row : model.Rows()) {
    if (row.state == AnimationState::kUpToDate) ++upToDate;
    if (row.state == AnimationState::kNeedsBuilding) ++toBuild;
    if (row.state == AnimationState::kFailed) ++failed;
  }
  return std::to_string(upToDate) + " up to date, " + std::to_string(toBuild) + " to build, " +
         std::to_string(failed) + " failed";
}

bool NamesProjectFile(const std::vector<std::string>& arguments) {
  // The length is checked before the subtraction, which would wrap around for a shorter name.
  // "A.TOML" gives ".TOML", then ".toml", and matches.
  if (arguments.size() != 1 || arguments[0].size() < 5) return false;
  std::string extension = arguments[0].substr(arguments[0].size() - 5);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".toml";
}

ProjectModel::~ProjectModel() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void ProjectModel::Open(const std::filesystem::path& file) {
  // Loading and planning go into locals first, so a throw from either leaves the model untouched.
  Project project = LoadProject(file);
  const BuildSummary plan = BuildProject(project, {.dryRun = true});
  file_ = file;
  project_ = std::move(project);
  // The remembered failures are keyed by index in the previous project. Refresh keeps them, so a
  // failed build still shows after it.
  failures_.clear();
  ApplyPlan(plan);
}

void ProjectModel::Refresh() {
  project_ = LoadProject(file_);
  ApplyPlan(BuildProject(*project_, {.dryRun = true}));
}

void ProjectModel::ApplyPlan(const BuildSummary& summary) {
  rows_.clear();
  for (const AnimationResult& result : summary.results) {
    // TakeProgress uses the same index on rows_, so this relies on the plan listing one result per
    // animation, in project order.
    const ProjectAnimation& animation = project_->animations[result.index];
    ProjectRow row{animation.source, animation.output, AnimationState::kUpToDate, {}};
    const auto failure = failures_.find(result.index);
    if (result.outcome == AnimationOutcome::kFailed) {
      row.state = AnimationState::kFailed;
      row.detail = result.message;
    } else if (result.outcome == AnimationOutcome::kWouldBuild && failure != failures_.end()) {
      row.state = AnimationState::kFailed;
      row.detail = failure->second;
    } else if (result.outcome == AnimationOutcome::kWouldBuild) {
      row.state = AnimationState::kNeedsBuilding;
      row.detail = DescribeReason(result.plan, project_->folder);
    }
    rows_.push_back(std::move(row));
  }
}

bool ProjectModel::StartBuild(int jobs) {
  if (!project_ || Building()) return false;
  for (ProjectRow& row : rows_) {
    if (row.state != AnimationState::kUpToDate) row.state = AnimationState::kBuilding;
  }
  // No lock or ordering is needed for these resets: the previous worker has been joined and the
  // next has not started.
  failures_.clear();
  finished_ = 0;
  total_ = 0;
  cancel_ = false;
  done_ = false;
  worker_ = std::thread([this, jobs, project = *project_] {
    BuildEvents events;
    events.started = [this](std::size_t total) {
      const std::lock_guard lock(mutex_);
      reportedTotal_ = total;
    };
    events.finished = [this](const Project&, const AnimationResult& result) {
      // Passed on, it would be counted as finished and fall to TakeProgress's last branch, which
      // marks the row "stopped".
      if (result.outcome == AnimationOutcome::kUpToDate) return;
      const std::lock_guard lock(mutex_);
      reported_.push_back(result);
    };
    try {
      BuildProject(project, {.jobs = jobs}, events, SystemFiles(), &cancel_);
    } catch (const std::exception& error) {  // the state file could not be written
      AnimationResult result;
      // One past the last animation, so it matches no row: with 5 animations the index is 5 and
      // the rows are 0 to 4.
      result.index = project.animations.size();
      result.outcome = AnimationOutcome::kFailed;
      result.message = error.what();
      const std::lock_guard lock(mutex_);
      reported_.push_back(result);
    }
    // Set after the last report, so whoever sees it can join without a long wait.
    done_ = true;
  });
  return true;
}

bool ProjectModel::TakeProgress() {
  std::vector<AnimationResult> results;
  {
    const std::lock_guard lock(mutex_);
    // Swapping keeps the lock short; the rows need none, as the worker does not touch them.
    results.swap(reported_);
    if (reportedTotal_) total_ = *reportedTotal_;
  }
  for (const AnimationResult& result : results) {
    ++finished_;
    if (result.index >= rows_.size()) continue;  // not about one animation
    ProjectRow& row = rows_[result.index];
    row.detail.clear();
    if (result.outcome == AnimationOutcome::kBuilt) {
      row.state = AnimationState::kUpToDate;
    } else if (result.outcome == AnimationOutcome::kFailed) {
      row.state = AnimationState::kFailed;
      row.detail = result.message;
      failures_[result.index] = result.message;
    } else {
      row.state = AnimationState::kNeedsBuilding;
      row.detail = "stopped";
    }
  }
  if (done_ && worker_.joinable()) {
    worker_.join();
    // Goes one level deep only, because the worker is no longer joinable. The result is true even
    // without a changed row, since Building() has just turned false.
    TakeProgress();  // what came between the swap above and the end
    return true;
  }
  return !results.empty();
}

void ProjectModel::WaitForBuild() {
  if (worker_.joinable()) worker_.join();
  // With the worker joined, a single pass collects everything left; with no build running the call
  // is harmless.
  TakeProgress();
}

std::optional<std::filesystem::path> ProjectModel::OutputToPreview(std::size_t row) const {
  if (row >= rows_.size() || !StampOf(rows_[row].output)) return std::nullopt;
  return rows_[row].output;
}

}  // namespace orvane::ui
