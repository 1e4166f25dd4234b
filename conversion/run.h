#pragma once
// One conversion run of the main window: check the type, ask for the file, load, save, reporting
// each phase. A thin layer over ConvertAnimation (convert.h) for the window alone; everything
// else converts through ConvertAnimation directly.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "conversion/convert.h"
#include "conversion/loader.h"
#include "conversion/sinks.h"
#include "conversion/source_folder.h"
#include "conversion/vd_format.h"
#include "platform/files.h"

namespace orvane {

inline constexpr const char* kStatusDone = "Done";
inline constexpr const char* kStatusLoadError = "Loading animation ERROR";
inline constexpr const char* kMessageNoType = "Animation type not selected!";

// What the window gives a conversion run.
struct RunHooks {
  std::function<int()> selectorPosition;       // read once, first; -1 means nothing selected
  std::function<std::string()> directoryText;  // read when loading begins
  // Asks for the output file; nothing means the user cancelled.
  std::function<std::optional<std::filesystem::path>()> askOutputFile;
  StatusSink status;
  ProgressSink progress;
  MessageSink message;
  std::function<void()> processMessages;          // let the window repaint and take waiting input
  std::function<void(const LoadReport&)> loaded;  // optional: details of the load
  StatusSink notice;       // optional: how the file is written, when unusual (written in place)
  Files* files = nullptr;  // null: the machine's file system
  LoadOptions options;     // beyond the plain conversion
};

enum class RunOutcome {
  kDone,            // file written, status "Done"
  kNoTypeSelected,  // message shown, nothing else
  kCancelled,       // save dialog cancelled, nothing else
  kNothingLoaded,   // no action had frames: status "Loading animation ERROR", no file
  kAlreadyRunning,  // another run holds the stores; this request did nothing
};

// Marks a run under way. One per window; a run that finds it taken returns
// kAlreadyRunning at once, so no second run starts while one holds its stores.
class RunGate {
 public:
  bool Busy() const { return busy_; }

 private:
  friend RunOutcome ConversionRun(RunGate& gate, const RunHooks& hooks);
  bool busy_ = false;
};

// One conversion: check the type, ask for the file, load, save, reporting each phase.
// An output file that is one of the inputs (liste.txt or a frame, whatever its name) is refused
// with FileError before loading. Failures raised by the loader or the writer propagate to the
// caller (the status keeps the text of the phase that failed); the stores are released however the
// run ends.
RunOutcome ConversionRun(RunGate& gate, const RunHooks& hooks);

}  // namespace orvane
