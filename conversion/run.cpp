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

  ShowStatus(hooks, kStatusLoading);
  ProcessMessages(hooks);
  // Read only now: a directory chosen while the window handled its messages is the one loaded.
  ConvertRequest request{hooks.directoryText(), *type, *file, hooks.options};
  ConvertSinks sinks;
  sinks.status = [&](const std::string& text) {
    if (text != kStatusSaving) return;  // the loading status is shown above
    ShowStatus(hooks, kStatusSaving);
    ProcessMessages(hooks);
  };
  sinks.progress = hooks.progress;
  sinks.message = hooks.message;
  sinks.notice = hooks.notice;
  sinks.loaded = hooks.loaded;
  Files& files = hooks.files != nullptr ? *hooks.files : SystemFiles();
  switch (ConvertAnimation(request, sinks, files).outcome) {
    case ConvertOutcome::kDone:
      ShowStatus(hooks, kStatusDone);
      return RunOutcome::kDone;
    case ConvertOutcome::kNothingLoaded:
    case ConvertOutcome::kCancelled:  // no cancel flag is given: never met
      break;
  }
  ShowStatus(hooks, kStatusLoadError);
  return RunOutcome::kNothingLoaded;
}

}  // namespace orvane
