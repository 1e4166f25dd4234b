// One conversion, from the "Convert" request to the finished file, reporting each phase.

#include <optional>
#include <string>

#include "conversion/anims.h"

namespace orvane {
namespace {

// Passes `text` on when the surroundings gave a status sink.
void ShowStatus(const RunHooks& hooks, const char* text) {
  if (hooks.status) hooks.status(text);
}

void ProcessMessages(const RunHooks& hooks) {
  if (hooks.processMessages) hooks.processMessages();
}

}  // namespace

void RefuseInputAsOutput(const SourceFolder& folder, const AnimationType& type,
                         const std::filesystem::path& output, Files& files) {
  std::error_code ignored;
  if (!std::filesystem::exists(output, ignored)) return;
  const auto refuse = [&](const std::filesystem::path& input) {
    if (!SameFile(output, input)) return;
    throw FileError(DisplayPath(output) + ": cannot write file (it is " + DisplayPath(input) +
                    ", an input of this conversion)");
  };
  refuse(folder.CenterListPath());
  for (int action = 0; action < type.actionCount; ++action) {
    const int frames = folder.CountFrames(files, action);
    for (int frame = 0; frame < frames; ++frame) refuse(folder.FramePath(action, frame));
  }
}

RunOutcome ConversionRun(RunGate& gate, const RunHooks& hooks) {
  if (gate.busy_) return RunOutcome::kAlreadyRunning;
  // Held for the whole run, however it ends: a "Convert" taken while the window handles its
  // messages (dialogs, message boxes, the two repaints) comes back here and is refused.
  struct BusyMark {
    bool& busy;
    explicit BusyMark(bool& flag) : busy(flag) { busy = true; }
    ~BusyMark() { busy = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
  } mark(gate.busy_);

  // Read once: a selector changed later in the run does not change this run's type.
  const std::optional<AnimationType> type = AnimationTypeAt(hooks.selectorPosition());
  if (!type) {
    if (hooks.message) hooks.message(kMessageNoType);
    return RunOutcome::kNoTypeSelected;
  }

  const std::optional<std::filesystem::path> file = hooks.askOutputFile();
  if (!file) return RunOutcome::kCancelled;

  IndexStream index;
  DataStream data;
  const ProgressSink progress = hooks.progress ? hooks.progress : ProgressSink([](int) {});
  const MessageSink message =
      hooks.message ? hooks.message : MessageSink([](const std::string&) {});
  Files& files = hooks.files != nullptr ? *hooks.files : SystemFiles();

  ShowStatus(hooks, kStatusLoading);
  ProcessMessages(hooks);
  // Read only now: a directory chosen while the window handled its messages is the one loaded.
  const std::string directory = hooks.directoryText();
  RefuseInputAsOutput(SourceFolder(directory), *type, *file, files);
  const LoadReport report = LoadAnimation(SourceFolder(directory), *type, index, data, progress,
                                          message, files, hooks.options);
  if (hooks.loaded) hooks.loaded(report);

  if (index.Empty() || data.Empty()) {
    ShowStatus(hooks, kStatusLoadError);
    return RunOutcome::kNothingLoaded;
  }

  ShowStatus(hooks, kStatusSaving);
  ProcessMessages(hooks);
  SaveAnimation(*file, *type, index, data, progress, files, hooks.notice);
  ShowStatus(hooks, kStatusDone);
  return RunOutcome::kDone;
}

}  // namespace orvane
