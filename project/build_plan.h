#pragma once
// Which animations of a project a build converts, and why: the output is missing, the program
// or the animation's settings changed, an input was added, removed or changed, or the output
// was changed or removed since the last build. Change is judged by size and time first; where
// they disagree with the state, by the file's content.

#include <string>
#include <vector>

#include "project/build_state.h"
#include "project/project_file.h"

namespace orvane {

enum class BuildReason {
  kUpToDate,
  kForced,           // --force
  kMissingOutput,    // the output file is not there
  kNeverBuilt,       // the output is there, but no build of this project wrote it
  kProgramChanged,   // built by another version of the program
  kSettingsChanged,  // its type, colour reduction or source changed
  kInputAdded,       // the conversion reads a file it did not read before
  kInputRemoved,     // a file it read is gone
  kInputChanged,     // a file it reads has other content
  kOutputChanged,    // the output's content is not what the last build wrote
};

struct AnimationPlan {
  BuildReason reason = BuildReason::kUpToDate;
  std::string file;  // the input or output concerned, for the reasons about one file
  // For an animation that is up to date: its record as it stands now (times refreshed where
  // only the times changed), to keep in the state.
  AnimationRecord current;
};

// The settings an output depends on besides its inputs, as one text.
std::string SettingsText(const ProjectAnimation& animation);

// The key of `animation` in the build state.
std::string StateKey(const ProjectAnimation& animation);

// Decides about one animation. `last` is what the last build recorded for its output (null when
// none). Reads a file only when its size or time disagrees with `last`. Never reads a frame for
// an animation whose files all agree. Throws FileError when a file that is there cannot be read.
AnimationPlan PlanAnimation(const ProjectAnimation& animation, const AnimationRecord* last,
                            bool force, Files& files = SystemFiles());

// Why, in words: "missing output", "input changed: <file>", "settings changed", ... A file is
// named relative to `folder` (the project's) when it lies inside it.
std::string DescribeReason(const AnimationPlan& plan, const std::filesystem::path& folder);

}  // namespace orvane
