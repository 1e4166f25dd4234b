#pragma once
// `orvane render`: an animation's actions as pictures, each as an animated GIF and a PNG sprite
// sheet (preview/action_render.h), from a VD file or from a source folder as `convert` would
// write it.

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace orvane::cli {

struct RenderOptions {
  std::string input;                // a VD file, or a source folder when a type is given
  std::optional<int> typePosition;  // 0 high, 1 low, 2 other: the input is a source folder
  std::string directory;            // where the pictures go (created when missing)
  std::vector<int> actions;         // empty: every action with frames
  int scale = 1;
  int delayMilliseconds = 100;
  bool quiet = false;         // no summary line
  bool reduceColors = false;  // a source folder as `convert --reduce-colours` writes it
};

// --reduce-colours without --type (a VD file) is a parse error: CLI::ValidationError.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& options);

// Writes action-<q>.gif and action-<q>.png into the directory for every chosen action, each
// through a temporary file renamed over the target. Lost pixels (colours that found no palette
// slot) are counted on standard error, one line per action; a summary line goes to standard
// output. With reduceColours, each reduced action of those rendered is named on standard error
// (ReducedActionLine). Returns kExitDone.
// Throws FileError when the input cannot be read or a picture cannot be written, VdFormatError
// for an invalid VD file, Error for an action without frames (before anything is written), a
// source folder or file without frames, or a picture too large; and what LoadAnimation throws.
int RunRender(const RenderOptions& options);

}  // namespace orvane::cli
