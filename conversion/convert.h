#pragma once
// The converter call: one source into one VD file, with no window, dialog or selector. The
// command line, the viewer, the project build and (through ConversionRun) the main window all
// convert through it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/loader.h"
#include "conversion/sinks.h"
#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane {

// The status texts of a conversion's two phases.
inline constexpr const char* kStatusLoading = "Loading animation from directory ...";
inline constexpr const char* kStatusSaving = "Saving animation to file ...";

// What to convert.
struct ConvertRequest {
  // UTF-8 text, used exactly as given: a source folder, or one file holding a whole animation
  // (an Aseprite file or an animated GIF; LoadAnimationFile)
  std::string source;
  AnimationType type;            // one of kAnimationTypes
  std::filesystem::path output;  // the VD file to write (replaced whole, or left as it was)
  LoadOptions options;           // beyond the plain conversion
};

// Where a conversion reports. Every member is optional.
struct ConvertSinks {
  StatusSink status;      // the phase: kStatusLoading, then kStatusSaving
  ProgressSink progress;  // 0..100 while loading, then 0..100 again while saving
  MessageSink message;    // the colour-problem message, once, at the end of loading
  StatusSink notice;      // how the file is written, when unusual (written in place)
  std::function<void(const LoadReport&)> loaded;  // the load's details, before saving
};

enum class ConvertOutcome {
  kDone,           // the file is written
  kNothingLoaded,  // no action had a frame: no file is written
  kCancelled,      // the cancel flag was seen: no file is written
};

struct ConvertResult {
  ConvertOutcome outcome = ConvertOutcome::kNothingLoaded;
  LoadReport report;        // what the load found (empty when cancelled before it)
  int frames = 0;           // frames converted, over all actions
  std::uint64_t bytes = 0;  // the size of the file written
};

// Converts `request.source` into `request.output`: the folder is listed once, an output that is
// one of the conversion's own inputs (RefuseInputAsOutput) is refused with FileError before any
// frame is read, then the frames are loaded and saved. Where the target can be replaced whole,
// each action's block goes to a temporary file beside it as soon as it is stored (StreamedSave);
// the target itself changes only once the file is complete. `cancel`, when given, is checked
// between frames and before saving; once it is set the call returns kCancelled and the output keeps
// its old content (or stays absent). Throws what LoadAnimation and SaveAnimation throw; nothing is
// written then.
ConvertResult ConvertAnimation(const ConvertRequest& request, const ConvertSinks& sinks = {},
                               Files& files = SystemFiles(),
                               const std::atomic<bool>* cancel = nullptr);

// Every input of a conversion of `source` as `type` as the folder holds them now
// (SourceContents::InputFiles: the centre list, listed even when it is missing, and every file
// of every format of each action's frames). For a project build's change tracking and for
// refusing outputs that are inputs. Never throws: a missing source gives the centre list alone.
std::vector<std::filesystem::path> ConversionInputs(const std::string& source,
                                                    const AnimationType& type,
                                                    Files& files = SystemFiles());

// Refuses an output file that is one of a conversion's own inputs (contents.InputFiles), by
// identity, so that no other name for it (a link, a case variant) slips through: throws
// FileError "<output>: cannot write file (it is <input>, an input of this conversion)". An
// output that does not exist yet passes.
void RefuseInputAsOutput(const SourceContents& contents, const AnimationType& type,
                         const std::filesystem::path& output);
// The same for the folder as it is now (listed once).
void RefuseInputAsOutput(const SourceFolder& folder, const AnimationType& type,
                         const std::filesystem::path& output, Files& files = SystemFiles());

}  // namespace orvane
