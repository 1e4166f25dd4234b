/*
 * Builds a project in stages: BuildProject reads the last state, plans every animation on the
 * calling thread, converts the queued ones on several threads, then counts the outcomes and writes
 * the state if it changed. Workers draw from one constant queue through an atomic index. Each
 * result ends in SharedBuild::Finish, whose mutex guards the next state, the summary's slots and
 * the event callbacks; the last state is only read and needs no lock. Counting and writing wait
 * until the workers have joined, so they read the shared data without locking.
 */
#include "project/build_runner.h"

#include <algorithm>
#include <new>
#include <thread>

#include "conversion/convert.h"
#include "platform/interrupt_cleanup.h"
#include "platform/machine_share.h"
#include "platform/version.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

// Relaxed order is enough because the flag publishes no other data; a thread may see it slightly
// late. A null pointer means the build cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// What one build shares between its threads.
class SharedBuild {
 public:
  SharedBuild(const Project& project, const BuildState& last, const BuildEvents& events,
              BuildSummary& summary)
      : project_(project), last_(last), events_(events), summary_(summary) {
    // Outputs no longer in the project are forgotten; the others keep their record until they
    // are built again.
    for (const ProjectAnimation& animation : project.animations) {
      const auto found = last.animations.find(StateKey(animation));
      if (found != last.animations.end()) next_.animations.insert(*found);
    }
  }

  // The pointer leads into the last state, which no one changes during a build, so it needs no
  // lock and stays valid until BuildProject returns.
  const AnimationRecord* LastRecord(const ProjectAnimation& animation) const {
    const auto found = last_.animations.find(StateKey(animation));
    return found == last_.animations.end() ? nullptr : &found->second;
  }

  // Keeps `result` (and `record`, when the animation is up to date or built) and reports it.
  void Finish(AnimationResult result, const AnimationRecord* record) {
    const std::lock_guard lock(mutex_);
    const ProjectAnimation& animation = project_.animations[result.index];
    // With no record, the entry copied by the constructor stays, so a failed or cancelled
    // animation keeps what was known before; one never built stays absent.
    if (record != nullptr) next_.animations[StateKey(animation)] = *record;
    // The callback must come before the move below empties `result`. It runs under the mutex, so a
    // slow one holds up other threads that want to finish.
    if (events_.finished) events_.finished(project_, result);
    summary_.results[result.index] = std::move(result);
  }

  void Started(std::size_t total) {
    const std::lock_guard lock(mutex_);
    if (events_.started) events_.started(total);
  }

  // Takes no lock: call it only when no worker can still be in Finish.
  const BuildState& Next() const { return next_; }

 private:
  const Project& project_;
  const BuildState& last_;
  const BuildEvents& events_;
  BuildSummary& summary_;
  std::mutex mutex_;
  BuildState next_;
};

std::string NothingToConvert(const ProjectAnimation& animation) {
  return "nothing to convert: no action of type " + std::string(animation.type.name) +
         " has a frame 0 (q_0.bmp or q_0.png) in '" + animation.sourceText + "'";
}

// Records the inputs as they are before converting (hashing only those whose size or time
// moved since the last build), converts, then records the output.
AnimationResult BuildOne(const ProjectAnimation& animation, AnimationResult result,
                         SharedBuild& shared, AnimationRecord& record, Files& files,
                         const std::atomic<bool>* cancel) {
  const AnimationRecord* last = shared.LastRecord(animation);
  std::vector<std::uint8_t> buffer;
  record.settings = SettingsText(animation);
  record.version = std::string(kVersion);
  // Inputs are observed before the conversion so that a file edited meanwhile differs from its
  // record. Observed afterwards, the edit would be recorded as if it had been converted.
  for (const std::filesystem::path& input : animation.inputs) {
    const FileRecord* known = nullptr;
    if (last != nullptr) {
      const std::string path = PathToUtf8(input);
      // Records hold the path text that PathToUtf8 gives, so the same conversion is needed to
      // match them. An input that the last build did not have leaves `known` null and is hashed in
      // full.
      const auto found = std::find_if(last->inputs.begin(), last->inputs.end(),
                                      [&](const FileRecord& r) { return r.path == path; });
      if (found != last->inputs.end()) known = &*found;
    }
    record.inputs.push_back(ObserveFile(input, known, buffer, files));
  }

  CreateFolder(animation.output.parent_path());
  ConvertRequest request{animation.sourceText, animation.type, animation.output, animation.options};
  const ConvertResult converted = ConvertAnimation(request, {}, files, cancel);
  switch (converted.outcome) {
    case ConvertOutcome::kDone:
      result.outcome = AnimationOutcome::kBuilt;
      result.frames = converted.frames;
      result.bytes = converted.bytes;
      // Null forces a full hash of the new output. With the old record, an equal size and time
      // would bring back the hash of the old content.
      record.output = ObserveFile(animation.output, nullptr, buffer, files);
      break;
    case ConvertOutcome::kNothingLoaded:
      result.outcome = AnimationOutcome::kFailed;
      result.message = NothingToConvert(animation);
      break;
    case ConvertOutcome::kCancelled:
      result.outcome = AnimationOutcome::kCancelled;
      break;
  }
  return result;
}

void BuildQueued(const Project& project, const std::vector<AnimationResult>& queue,
                 std::atomic<std::size_t>& next, SharedBuild& shared, Files& files,
                 const std::atomic<bool>* cancel) {
  // The increment returns the old value, so no two threads get the same entry. Each thread steps
  // past the end once: with 3 entries and 2 threads the counter stops at 5.
  for (std::size_t at = next++; at < queue.size(); at = next++) {
    AnimationResult result = queue[at];
    const ProjectAnimation& animation = project.animations[result.index];
    const Clock::time_point start = Clock::now();
    AnimationRecord record;
    // A cancelled build still walks the rest of the queue, so each remaining entry is reported and
    // gets its slot in the summary.
    if (Cancelled(cancel)) {
      result.outcome = AnimationOutcome::kCancelled;
    } else {
      // Failures must end here: an exception that left a worker's function would terminate the
      // process. Caught, it costs one animation and the loop goes on.
      try {
        result = BuildOne(animation, std::move(result), shared, record, files, cancel);
      } catch (const std::bad_alloc&) {
        // After a throw `result` has been moved from, but its index is a plain number and still
        // tells Finish where it belongs.
        result.outcome = AnimationOutcome::kFailed;
        result.message = "out of memory";
      } catch (const std::exception& error) {
        result.outcome = AnimationOutcome::kFailed;
        result.message = error.what();
      }
    }
    // Replaces the planning time that Plan stored, so a queued animation reports its conversion
    // time alone.
    result.time = Clock::now() - start;
    const bool built = result.outcome == AnimationOutcome::kBuilt;
    shared.Finish(std::move(result), built ? &record : nullptr);
  }
}

// Plans every animation; the up-to-date ones (and, in a dry run, all) are finished here, the
// others are returned to be built.
std::vector<AnimationResult> Plan(const Project& project, const BuildOptions& options,
                                  SharedBuild& shared, Files& files) {
  std::vector<AnimationResult> queue;
  for (std::size_t index = 0; index < project.animations.size(); ++index) {
    const ProjectAnimation& animation = project.animations[index];
    AnimationResult result;
    result.index = index;
    const Clock::time_point start = Clock::now();
    try {
      result.plan = PlanAnimation(animation, shared.LastRecord(animation), options.force, files);
    } catch (const std::exception& error) {
      // A planning failure is final: the animation is not queued, and its time stays zero.
      result.outcome = AnimationOutcome::kFailed;
      result.message = error.what();
      shared.Finish(std::move(result), nullptr);
      continue;
    }
    result.time = Clock::now() - start;
    if (result.plan.reason == BuildReason::kUpToDate) {
      // A copy, because `result` is moved away in the same call that needs the record. If it
      // differs from the old record, BuildProject writes the state even when nothing was
      // converted. The outcome needs no setting, as kUpToDate is its default.
      const AnimationRecord current = result.plan.current;
      shared.Finish(std::move(result), &current);
    } else if (options.dryRun) {
      result.outcome = AnimationOutcome::kWouldBuild;
      shared.Finish(std::move(result), nullptr);
    } else {
      queue.push_back(std::move(result));
    }
  }
  return queue;
}

// Adds to totals that must start at zero, so it runs once per summary. A slot that Finish never
// filled would count as up to date.
void Count(BuildSummary& summary) {
  for (const AnimationResult& result : summary.results) {
    switch (result.outcome) {
      case AnimationOutcome::kBuilt:
        ++summary.built;
        summary.frames += result.frames;
        summary.bytes += result.bytes;
        break;
      case AnimationOutcome::kUpToDate:
        ++summary.upToDate;
        break;
      case AnimationOutcome::kWouldBuild:
        ++summary.wouldBuild;
        break;
      case AnimationOutcome::kFailed:
        ++summary.failed;
        break;
      case AnimationOutcome::kCancelled:
        ++summary.cancelled;
        break;
    }
  }
}

}  // namespace

int DefaultJobs() { return LookAtMachine().usableCores; }

BuildSummary BuildProject(const Project& project, const BuildOptions& options,
                          const BuildEvents& events, Files& files,
                          const std::atomic<bool>* cancel) {
  const Clock::time_point start = Clock::now();
  const std::filesystem::path stateFile = StateFilePath(project.file);
  const BuildState last = ReadBuildState(stateFile, files);
  BuildSummary summary;
  // Sized before any thread starts, so Finish only assigns to existing slots, and results stand in
  // project order however the threads finish.
  summary.results.resize(project.animations.size());
  SharedBuild shared(project, last, events, summary);

  const std::vector<AnimationResult> queue = Plan(project, options, shared, files);
  // Comes after the finished events of the animations settled in planning, and also when the total
  // is 0.
  shared.Started(queue.size());
  // Each thread holds one temporary file at a time, and an interrupt must find every one.
  const int jobs = std::min(options.jobs > 0 ? options.jobs : DefaultJobs(), kMostJobs);
  // No more threads than work: 3 queued animations with 8 jobs give 3. An empty queue gives 0, and
  // the calling thread then finds nothing to do.
  const std::size_t threads = std::min(queue.size(), static_cast<std::size_t>(jobs));
  std::atomic<std::size_t> next{0};
  {
    // The calling thread is one of the converters, so the loop starts at 1: 4 threads mean 3
    // workers. Leaving this block joins them, which the unlocked reads below depend on.
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < threads; ++i) {
      workers.emplace_back([&] { BuildQueued(project, queue, next, shared, files, cancel); });
    }
    BuildQueued(project, queue, next, shared, files, cancel);
  }

  Count(summary);
  // Dropped outputs count as a change too, since the next state starts without them. A build in
  // which everything failed can leave the two equal, and the file is then not touched.
  if (!options.dryRun && shared.Next() != last) {
    WriteBuildState(stateFile, shared.Next(), files);
    summary.stateWritten = true;
  }
  summary.time = Clock::now() - start;
  return summary;
}

}  // namespace orvane
