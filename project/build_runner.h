#pragma once
// A project build: plans every animation, converts the ones that need it on several threads,
// and keeps what it saw in the state file.
//
// Each output is written by the converter call alone (ConvertAnimation), so it is byte for byte
// what a single conversion writes, whatever the number of jobs or their order, and it is
// replaced in one step: an interrupted build leaves every output old-complete or new-complete.
// An animation that fails keeps its old output and its old record; the others go on.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "project/build_plan.h"
#include "project/build_state.h"
#include "project/project_file.h"

namespace orvane {

struct BuildOptions {
  int jobs = 0;         // threads converting at once; 0: one per core; at most kMostJobs
  bool force = false;   // convert every animation
  bool dryRun = false;  // plan only: convert nothing, write nothing
};

enum class AnimationOutcome {
  kBuilt,
  kUpToDate,
  kWouldBuild,  // a dry run found it needs building
  kFailed,
  kCancelled,  // the build was interrupted before it finished
};

struct AnimationResult {
  std::size_t index = 0;  // in Project::animations
  AnimationOutcome outcome = AnimationOutcome::kUpToDate;
  AnimationPlan plan;
  std::string message;  // the failure's text
  int frames = 0;
  std::uint64_t bytes = 0;
  std::chrono::duration<double> time{};
};

struct BuildSummary {
  std::vector<AnimationResult> results;  // in the project's order
  int built = 0;
  int upToDate = 0;
  int wouldBuild = 0;
  int failed = 0;
  int cancelled = 0;
  int frames = 0;           // over the animations built
  std::uint64_t bytes = 0;  // likewise
  std::chrono::duration<double> time{};
  bool stateWritten = false;
};

// Reports of a running build, each made under one lock (never two at once), from the threads
// that convert.
struct BuildEvents {
  std::function<void(std::size_t total)> started;  // after planning: how many will convert
  std::function<void(const Project&, const AnimationResult&)> finished;  // result.index
};

// The number of threads a build uses by default: the cores this process may run on (at least 1).
int DefaultJobs();

// Builds `project`. `cancel`, when given, is checked before each animation and between frames;
// once set, what is running stops, the outputs keep their old content and the state records the
// animations that were finished. Throws FileError only when the state file cannot be written;
// every animation's own failure is in its result.
BuildSummary BuildProject(const Project& project, const BuildOptions& options,
                          const BuildEvents& events = {}, Files& files = SystemFiles(),
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace orvane
