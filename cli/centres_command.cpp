/*
 * Lists the centres of a source folder's frames or writes new ones into its list file. RunCenters
 * chooses: with --set, ParseSet turns the three words into a target and SetCenters applies it;
 * otherwise ListCenters prints a table. Both count frames by scanning the folder, though setting
 * one named frame needs no scan. The table goes to standard output, while notes and confirmations
 * go to standard error.
 */
#include "cli/centres_command.h"

#include <iomanip>
#include <iostream>
#include <map>

#include "cli/exit_codes.h"
#include "cli/type_option.h"
#include "conversion/center_list_editor.h"
#include "conversion/vd_format.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace orvane::cli {

namespace {

// Where --set puts the centre: one frame, or every frame of the action.
struct SetTarget {
  int action = 0;
  std::optional<int> frame;
  Center center;
};

// `what` completes the message, so the user learns which of the numbers was wrong.
int NumberOrThrow(const std::string& text, const char* what) {
  const auto value = ParseInt32(text);
  if (!value) throw Error("--set: '" + text + "' is not a valid " + what);
  return *value;
}

// Needs three values, which the option's expected(3) ensures. "5:12 30 40" gives action 5, frame
// 12 and centre (30, 40); "5 30 40" leaves the frame empty, meaning the whole action.
SetTarget ParseSet(const std::vector<std::string>& values) {
  SetTarget target;
  const std::string& place = values[0];
  const std::size_t colon = place.find(':');
  // Without a colon, `colon` is npos and substr returns the whole text.
  target.action = NumberOrThrow(place.substr(0, colon), "action number");
  if (colon != std::string::npos) {
    target.frame = NumberOrThrow(place.substr(colon + 1), "frame number");
  }
  // A missing frame stands in as 0 here and so passes the range test.
  if (target.action < 0 || target.action >= kMaxActionCount || target.frame.value_or(0) < 0) {
    throw Error("--set: '" + place + "' names no frame (actions 0 to " +
                std::to_string(kMaxActionCount - 1) + ", frames from 0)");
  }
  target.center = {NumberOrThrow(values[1], "x value"), NumberOrThrow(values[2], "y value")};
  return target;
}

// The frames are counted first, so that only their groups are kept while the list is read.
void ListCenters(const SourceFolder& folder, int actionCount) {
  const SourceContents contents = folder.Scan(SystemFiles());
  std::vector<int> frameCounts;
  for (int action = 0; action < actionCount; ++action) {
    frameCounts.push_back(contents.CountFrames(action));
  }
  const CenterListDocument list =
      ReadCenterList(SystemFiles(), folder, false, [&](int action, int frame) {
        // The action is compared first because it indexes `frameCounts`, which has `actionCount`
        // entries.
        return action < actionCount && frame < frameCounts[static_cast<std::size_t>(action)];
      });
  std::cout << "action frame           x           y  line\n";
  for (int action = 0; action < actionCount; ++action) {
    const int frames = frameCounts[static_cast<std::size_t>(action)];
    for (int frame = 0; frame < frames; ++frame) {
      const auto source = list.Find(action, frame);
      // A frame without an entry in the list shows the default centre, and "none" in place of a
      // line number.
      const Center center = source ? source->center : Center{};
      std::cout << std::setw(6) << action << std::setw(6) << frame << std::setw(12) << center.x
                << std::setw(12) << center.y << "  "
                << (source ? std::to_string(source->line) : std::string("none")) << '\n';
    }
  }
}

// Sets the centres under the list's lock (another writer's change in between is kept), and only
// when the list reads as a conversion reads it.
void SetCenters(const SourceFolder& folder, const SetTarget& target) {
  // The frames form a half-open range: a named frame 12 gives 12 to 13, while a whole action runs
  // from 0 to its frame count.
  int first = target.frame.value_or(0);
  int end = first + 1;
  if (!target.frame) {
    end = folder.Scan(SystemFiles()).CountFrames(target.action);
    // An empty action is an error, since an empty change list would otherwise end in a message
    // that 0 frames were set.
    if (end == 0) {
      throw Error("--set: action " + std::to_string(target.action) + " has no frames in '" +
                  folder.Directory() + "'");
    }
  }
  std::vector<CenterChange> changes;
  changes.reserve(static_cast<std::size_t>(end - first));
  for (int frame = first; frame < end; ++frame) {
    changes.push_back({target.action, frame, target.center});
  }
  std::string notice;
  // The changes go over in one call, so the whole action is updated together instead of frame by
  // frame.
  UpdateCenterList(SystemFiles(), folder, changes, false, notice);
  if (!notice.empty()) std::cerr << "orvane: note: " << notice << '\n';
  std::cerr << "orvane: centre (" << target.center.x << ", " << target.center.y << ") set for "
            << (end - first) << (end - first == 1 ? " frame" : " frames") << " of action "
            << target.action << " in " << DisplayPath(folder.CenterListPath()) << '\n';
}

}  // namespace

CLI::App* AddCentersCommand(CLI::App& app, CentersOptions& options) {
  CLI::App* command = app.add_subcommand(
      "centres", "List each frame's centre as a conversion takes it from liste.txt, or set one");
  command->add_option("directory", options.directory, "Source directory, used as given")
      ->required();
  command
      ->add_option("-t,--type", options.typePosition,
                   "List only the actions of this type: high, low or other, or 0, 1, 2")
      ->transform(AnimationTypeNames());
  // Exactly three words are taken, so the directory can follow them without being swallowed.
  command
      ->add_option("--set", options.set,
                   "Q[:K] X Y: set the centre of frame K of action Q (every frame of Q without K)")
      ->expected(3);
  return command;
}

int RunCenters(const CentersOptions& options) {
  const SourceFolder folder(options.directory);
  // --set is handled first and returns, so a --type given with it has no effect.
  if (!options.set.empty()) {
    SetCenters(folder, ParseSet(options.set));
    return kExitDone;
  }
  // Without a type the full range of actions is walked; those with no frames print no rows.
  const int actionCount =
      options.typePosition ? AnimationTypeAt(*options.typePosition)->actionCount : kMaxActionCount;
  ListCenters(folder, actionCount);
  return kExitDone;
}

}  // namespace orvane::cli
