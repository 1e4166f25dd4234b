/*
 * Declares the convert subcommand and runs one conversion. RunConvert turns the parsed options
 * into a ConvertRequest and gives ConvertAnimation a set of callbacks, which write to standard
 * error through one shared ProgressDisplay, so that a text line does not land in the middle of a
 * drawn bar. The helpers turn parts of a LoadReport into such lines. The quiet option drops the
 * status lines and the bar, while notes, warnings and colour reports still appear.
 */
#include "cli/convert_command.h"

#include <iostream>
#include <map>

#include "cli/colour_report.h"
#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "cli/progress_display.h"
#include "cli/terminal.h"
#include "cli/type_option.h"
#include "conversion/anims.h"
#include "image/image_formats.h"

namespace orvane::cli {

namespace {

// Lines that follow the colour-problem message: which actions ran out of palette slots.
void ShowColorDetails(const LoadReport& report, ProgressDisplay& display) {
  for (const ActionColorReport& action : report.actionsOutOfSlots) {
    display.Line("  action " + std::to_string(action.action) + ": " +
                 std::to_string(action.distinctColors) +
                 " distinct colours, 255 fit the palette; " + std::to_string(action.lostPixels) +
                 " pixels written as index 0");
  }
}

// One line per action whose colours were reduced.
void ShowReducedActions(const LoadReport& report, ProgressDisplay& display) {
  for (const ReducedActionReport& action : report.reducedActions) {
    display.Line(ReducedActionLine(action));
  }
}

// One line naming the frames read from q_k.bmp although q_k.png was there too.
void ShowFramesWithBothFiles(const LoadReport& report, ProgressDisplay& display) {
  const auto& frames = report.framesWithBmpAndPng;
  if (frames.empty()) return;
  // For frames (0, 3) and (2, 1) the line starts with "2 frames have" and ends with "are used:
  // 0_3, 2_1".
  std::string line = std::to_string(frames.size()) +
                     (frames.size() == 1 ? " frame has" : " frames have") +
                     " both a .bmp and a .png file; the .bmp files are used:";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    line += (i == 0 ? " " : ", ") + std::to_string(frames[i].first) + "_" +
            std::to_string(frames[i].second);
  }
  display.Line(line);
}

// "q_0.bmp or q_0.png": the names a frame may have, one per one-frame format.
std::string FrameNames(std::string_view frame) {
  std::string names;
  for (const ImageFormat& format : ImageFormats()) {
    // Only one-frame formats count here, so the text follows the ImageFormats table when such a
    // format is added there.
    if (format.holds != FileHolds::kOneFrame) continue;
    if (!names.empty()) names += " or ";
    names += "q_";
    names += frame;
    names += format.extension;
  }
  return names;
}

// One line per whole-action file left unread because its action has frame files.
void ShowActionFilesNotRead(const LoadReport& report, ProgressDisplay& display) {
  for (const std::filesystem::path& file : report.actionFilesNotRead) {
    display.Line(DisplayPath(file) + " is not read: its action has frame files, which are used");
  }
}

std::string NothingToConvert(const ConvertOptions& options) {
  // The result is dereferenced without a test, so typePosition must be a position AnimationTypeAt
  // accepts; --type is a required option, so parsing replaces the default of -1.
  const AnimationType type = *AnimationTypeAt(options.typePosition);
  // Actions count from 0, so the last one is actionCount - 1: a count of 35 would read "no action
  // 0 to 34".
  return std::string("orvane: nothing to convert: no action 0 to ") +
         std::to_string(type.actionCount - 1) + " of type " + type.name + " has a frame 0 (" +
         FrameNames("0") + ") in '" + options.directory + "'";
}

}  // namespace

CLI::App* AddConvertCommand(CLI::App& app, ConvertOptions& options) {
  // CLI11 keeps references to the option fields and writes them while parsing, so `options` must
  // stay alive at the same address until the parse is over.
  CLI::App* command = app.add_subcommand(
      "convert", "Convert a directory of numbered frames (" + FrameNames("k") +
                     ") and liste.txt, or one Aseprite or animated GIF file, into a VD file");
  command
      ->add_option("directory", options.directory,
                   "Source directory, or an .aseprite, .ase or .gif file, used as given")
      ->required()
      ->check(NonEmptyPath());
  command->add_option("-t,--type", options.typePosition, kTypeOptionHelp)
      ->required()
      ->transform(AnimationTypeNames());
  command->add_option("-o,--output", options.output, "VD file to write (replaced if it exists)")
      ->required()
      ->check(NonEmptyPath());
  command->add_flag("-q,--quiet", options.quiet, "Show no status lines and no progress");
  command->add_flag(
      "--reduce-colours", options.reduceColors,
      "Give an action whose frames draw more than 255 colours 255 colours chosen "
      "for all its frames, each pixel taking the nearest (no pixel loses its colour)");
  return command;
}

int RunConvert(const ConvertOptions& options) {
  // The bar needs a terminal as well as no --quiet: in a file or pipe the carriage returns would
  // leave one copy of the bar per step.
  ProgressDisplay display(std::cerr, !options.quiet && StandardErrorIsTerminal());
  // The source directory goes on as the text given; only the output is turned into a path here.
  ConvertRequest request{
      options.directory, *AnimationTypeAt(options.typePosition), PathFromUtf8(options.output), {}};
  request.options.reduceColors = options.reduceColors;
  // The callbacks capture display and options by reference, which works because both outlive the
  // ConvertAnimation call below.
  ConvertSinks sinks;
  sinks.status = [&](const std::string& text) {
    if (!options.quiet) display.Line(text);
  };
  // This needs no quiet test: with quiet set, display was built without a bar and Progress returns
  // at once.
  sinks.progress = [&](int percent) { display.Progress(percent); };
  sinks.message = [&](const std::string& text) { display.Line(text); };
  sinks.loaded = [&](const LoadReport& report) {
    ShowReducedActions(report, display);
    ShowColorDetails(report, display);
    ShowFramesWithBothFiles(report, display);
    ShowActionFilesNotRead(report, display);
    if (!report.centersNotice.empty()) display.Line("orvane: note: " + report.centersNotice);
    for (const std::string& entry : report.entriesNotFrames) {
      display.Line("orvane: warning: " + entry);
    }
  };
  sinks.notice = [&](const std::string& text) { display.Line("orvane: note: " + text); };

  // Failures do not arrive as an outcome but leave as exceptions; display's destructor then ends
  // an open bar line before the caller prints the error.
  if (ConvertAnimation(request, sinks).outcome == ConvertOutcome::kDone) {
    if (!options.quiet) display.Line(kStatusDone);
    return kExitDone;
  }
  // Nothing loaded (no cancel flag is given).
  display.Line(kStatusLoadError);
  display.Line(NothingToConvert(options));
  return kExitNothingToConvert;
}

}  // namespace orvane::cli
