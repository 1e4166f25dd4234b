/*
 * Runs the build-and-wait loop behind watch mode. Each round loads the project again, watches its
 * folders, builds, and sleeps until WaitForChange sees a change that TouchesProject accepts. The
 * watch is made anew each round, so folders added to the project file are picked up. Outputs and
 * the state file are filtered out, as otherwise a build's own writing could start the next one.
 */
#include "cli/build_watch.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "cli/exit_codes.h"
#include "platform/folder_watch.h"

namespace orvane::cli {
namespace {

// Changes come in bursts (a paint program writes, then renames, then sets times): a build
// starts once the folders have been quiet this long.
constexpr std::chrono::milliseconds kSettleTime{150};

// Makes paths comparable by text: dots such as a/../b are folded away without looking at the disk,
// so symbolic links are not resolved.
std::filesystem::path Absolute(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

// The set removes duplicates, as many animations may share a parent folder.
std::set<std::filesystem::path> SourceFolders(const Project& project) {
  std::set<std::filesystem::path> folders;
  for (const ProjectAnimation& animation : project.animations) {
    const std::filesystem::path source = PathFromUtf8(animation.sourceText);
    folders.insert(source);
    folders.insert(source.parent_path());
    for (const std::filesystem::path& input : animation.inputs) folders.insert(input.parent_path());
  }
  return folders;
}

// Waits until a change touches the project, then until the folders are quiet. Nothing when the
// user interrupted.
bool WaitForChange(FolderWatch& watch, const std::filesystem::path& projectFile,
                   const Project* project) {
  for (;;) {
    const FolderWatch::Wake wake = watch.Wait();
    if (wake == FolderWatch::Wake::kInterrupted) return false;
    const auto& changed = watch.Changed();
    if (std::any_of(changed.begin(), changed.end(), [&](const std::filesystem::path& path) {
          return TouchesProject(path, projectFile, project);
        })) {
      break;
    }
  }
  // A build is already due, so further changes are not examined; each one just starts the quiet
  // period again, and a full period without any ends the wait.
  for (;;) {
    const FolderWatch::Wake wake = watch.Wait(kSettleTime);
    if (wake == FolderWatch::Wake::kInterrupted) return false;
    if (wake == FolderWatch::Wake::kTimedOut) return true;
  }
}

}  // namespace

std::vector<std::filesystem::path> WatchedFolders(const std::filesystem::path& projectFile,
                                                  const Project* project) {
  std::set<std::filesystem::path> folders{Absolute(projectFile).parent_path()};
  if (project != nullptr) folders.merge(SourceFolders(*project));
  return {folders.begin(), folders.end()};
}

bool TouchesProject(const std::filesystem::path& path, const std::filesystem::path& projectFile,
                    const Project* project) {
  const std::filesystem::path changed = Absolute(path);
  const std::filesystem::path file = Absolute(projectFile);
  // Tested first so that an edit of the project file counts even when no project could be loaded,
  // which is how a broken file gets another try.
  if (changed == file) return true;
  if (project == nullptr || changed == StateFilePath(file)) return false;
  if (PathToUtf8(changed.filename()).starts_with(".")) return false;
  for (const ProjectAnimation& animation : project->animations) {
    // A plain path comparison: it works when `animation.output` is absolute and normalised like
    // `changed`.
    if (changed == animation.output) return false;
  }
  const std::set<std::filesystem::path> folders = SourceFolders(*project);
  // Matches a source folder itself or an entry directly inside a watched folder; a file deeper
  // down does not count unless its own folder is in the set.
  return folders.contains(changed) || folders.contains(changed.parent_path());
}

int WatchProject(const std::filesystem::path& file, const BuildOptions& options,
                 BuildDisplay& display) {
  // Stands until a project has loaded once. After that, a round whose project file cannot be read
  // keeps the code of the last build.
  int code = kExitUsage;
  for (;;) {
    const std::optional<Project> project = LoadProjectOrReport(file, std::cerr);
    const Project* loaded = project ? &*project : nullptr;
    // Watching starts before the build, so that a change made while it runs is not missed.
    FolderWatch watch(WatchedFolders(file, loaded));
    if (loaded != nullptr) {
      const BuildSummary summary = BuildProject(*loaded, options, display.Events());
      display.Summary(*loaded, summary, false);
      code = summary.failed > 0 ? kExitFailed : kExitDone;
    }
    watch.TakeInterrupts();
    display.Note("Watching for changes; Ctrl+C ends.");
    if (!WaitForChange(watch, file, loaded)) return code;
  }
}

}  // namespace orvane::cli
