/*
 * Declares the render subcommand and writes chosen actions as GIF and PNG files. Open loads the
 * input as a VD file or a source folder, ChooseActions picks pointers into the loaded animation,
 * and CheckExport and ExportActions work on that list. The order in RunRender matters: the input,
 * the selection and the limits are checked before the output folder is created. Colour reports
 * follow on standard error once the export has succeeded.
 */
#include "cli/render_command.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>

#include "cli/colour_report.h"
#include "cli/exit_codes.h"
#include "cli/type_option.h"
#include "preview/action_export.h"
#include "preview/action_render.h"
#include "preview/animation_preview.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace orvane::cli {

namespace {

namespace fs = std::filesystem;
using preview::ActionPreview;
using preview::AnimationPreview;

AnimationPreview Open(const RenderOptions& options) {
  // The presence of --type selects the kind of input, not its value, so position 0 still means a
  // source folder.
  if (!options.typePosition) return AnimationPreview::OpenVdFile(PathFromUtf8(options.input));
  LoadOptions load;
  // Colour reduction applies only on this path; the parse callback in AddRenderCommand refuses the
  // flag for a VD file.
  load.reduceColors = options.reduceColors;
  return AnimationPreview::LoadSourceFolder(SourceFolder(options.input),
                                            *AnimationTypeAt(*options.typePosition), {},
                                            SystemFiles(), load);
}

std::string InputName(const RenderOptions& options) {
  return DisplayPath(PathFromUtf8(options.input));
}

// The actions to render: those asked for, in the order given (each once), or every action
// with frames. Throws Error naming the first one asked for that has no frames.
std::vector<const ActionPreview*> ChooseActions(const AnimationPreview& animation,
                                                const RenderOptions& options) {
  // The list holds plain pointers into `animation`, which must stay alive and unchanged for as
  // long as the list is used.
  std::vector<const ActionPreview*> chosen;
  if (options.actions.empty()) {
    for (const ActionPreview& action : animation.Actions()) chosen.push_back(&action);
    if (chosen.empty())
      throw Error(InputName(options) + ": no action has frames, nothing to render");
    return chosen;
  }
  for (const int number : options.actions) {
    const ActionPreview* action = animation.FindAction(number);
    // A number beyond the type and an action without frames both end here, which is why the
    // message also gives the range of valid numbers.
    if (action == nullptr) {
      throw Error(InputName(options) + ": action " + std::to_string(number) +
                  " has no frames (type " + animation.Type().name + " has actions 0 to " +
                  std::to_string(animation.Type().actionCount - 1) + ")");
    }
    // Comparing pointers is enough to drop repeats: for --action 5 --action 2 --action 5 the third
    // lookup finds the entry already there, and the result is 5, then 2.
    if (std::find(chosen.begin(), chosen.end(), action) == chosen.end()) chosen.push_back(action);
  }
  return chosen;
}

}  // namespace

CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& options) {
  CLI::App* command = app.add_subcommand(
      "render",
      "Write each action of a VD file (or of a source folder, as convert would write it) as an "
      "animated GIF and a PNG sprite sheet, action-<q>.gif and action-<q>.png, into DIR");
  command->add_option("input", options.input, "VD file, or source folder when --type is given")
      ->required();
  command->add_option("directory", options.directory, "Directory to write (created if needed)")
      ->required();
  command
      ->add_option("-t,--type", options.typePosition,
                   "The input is a source folder of this type: high, low or other (any case), "
                   "or 0, 1, 2")
      ->transform(AnimationTypeNames());
  // Only negative numbers are refused while parsing. The upper bound depends on the type, which
  // for a VD file is known only after it is opened, so ChooseActions deals with numbers that are
  // too large.
  command->add_option("-a,--action", options.actions, "Only this action (repeatable)")
      ->check(CLI::NonNegativeNumber);
  command->add_option("-s,--scale", options.scale, "Enlarge each pixel to K x K (1 to 16)")
      ->check(CLI::Range(1, preview::kMaxScale));
  // GIF stores a frame's delay as a 16-bit count of hundredths of a second, so 65535 hundredths,
  // or 655350 milliseconds, is the most it can hold.
  command
      ->add_option("-d,--delay", options.delayMilliseconds,
                   "Milliseconds per GIF frame (0 to 655350, kept in hundredths)")
      ->check(CLI::Range(0, preview::kMaxDelayMilliseconds));
  command->add_flag("-q,--quiet", options.quiet, "Print no summary line");
  command->add_flag("--reduce-colours", options.reduceColors,
                    "Render the source folder as convert --reduce-colours writes it: an action "
                    "that draws more than 255 colours gets 255 chosen for it");
  // This rule joins two options that may come in either order, so it waits until the subcommand's
  // arguments are parsed. The ValidationError is a CLI11 parse error, which main reports as bad
  // usage with exit code 2.
  command->parse_complete_callback([&options] {
    if (options.reduceColors && !options.typePosition) {
      throw CLI::ValidationError("--reduce-colours",
                                 "applies to source folders only (given with --type), not to a "
                                 "VD file");
    }
  });
  return command;
}

int RunRender(const RenderOptions& options) {
  const AnimationPreview animation = Open(options);
  const std::vector<const ActionPreview*> actions = ChooseActions(animation, options);
  const fs::path directory = PathFromUtf8(options.directory);
  // This is the preview library's own RenderOptions, not the command's type of the same name; only
  // the scale and the delay carry over.
  preview::RenderOptions render;
  render.scale = options.scale;
  render.delayMilliseconds = options.delayMilliseconds;
  // Every limit before anything is written; then all files or none (a folder made for them is
  // removed again when the render fails).
  preview::CheckExport(actions, directory, render);
  std::error_code ec;
  // This must be asked before CreateFolder, since afterwards a new folder looks like an old one.
  // With the error code, a missing directory gives false instead of an exception.
  const bool folderWasThere = fs::is_directory(directory, ec);
  CreateFolder(directory);
  try {
    preview::ExportActions(actions, directory, render);
  } catch (...) {
    // The error code keeps a failed removal from throwing, which would replace the export's own
    // exception rethrown below.
    if (!folderWasThere) fs::remove(directory, ec);  // only when empty
    throw;
  }
  for (const ActionPreview* action : actions) {
    // The report covers the whole animation, so reductions are matched by action number and those
    // of actions not rendered stay unmentioned.
    for (const ReducedActionReport& reduced : animation.Report().reducedActions) {
      if (reduced.action == action->Number()) std::cerr << ReducedActionLine(reduced) << '\n';
    }
    if (action->LostPixels() > 0) {
      std::cerr << "orvane: action " << action->Number() << ": " << action->LostPixels()
                << " pixels whose colour found no palette slot (stored as index 0), drawn "
                   "magenta\n";
    }
  }
  if (!options.quiet) {
    std::cout << "wrote " << actions.size() << (actions.size() == 1 ? " action" : " actions")
              << " as GIF and PNG to " << DisplayPath(directory) << " (type "
              << animation.Type().name << ")\n";
  }
  return kExitDone;
}

}  // namespace orvane::cli
