#include "ui/core/run_controller.h"

#include <exception>

#include "ui/core/error_text.h"
#include "ui/core/form_design.h"

namespace orvane {

std::optional<RunOutcome> RunController::Convert() {
  std::optional<RunOutcome> outcome = RunShowingFailures();
  // A nested click (taken while the run handled messages) returns here with the run still
  // under way; only the outermost call may close the window.
  if (closeRequested_ && !gate_.Busy()) {
    closeRequested_ = false;
    ports_.CloseWindow();
  }
  return outcome;
}

bool RunController::MayClose() {
  if (!gate_.Busy()) return true;
  closeRequested_ = true;
  return false;
}

std::optional<RunOutcome> RunController::RunShowingFailures() {
  try {
    return ConversionRun(gate_, Hooks());
  } catch (...) {
    // Raises again what is no std::exception.
    dialogs_.ShowError(ErrorBoxText(std::current_exception()));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> RunController::AskOutputFile() {
  const std::filesystem::path proposed =
      lastChosenFile_ ? *lastChosenFile_ : std::filesystem::path(design::kSaveInitialName);
  std::optional<std::filesystem::path> chosen = dialogs_.AskSaveFile(proposed);
  if (chosen) lastChosenFile_ = chosen;
  return chosen;
}

RunHooks RunController::Hooks() {
  RunHooks hooks;
  hooks.selectorPosition = [this] { return design::SelectorPositionOf(ports_.SelectorText()); };
  hooks.directoryText = [this] { return ports_.DirectoryText(); };
  hooks.askOutputFile = [this] { return AskOutputFile(); };
  hooks.status = [this](const std::string& text) { ports_.ShowStatus(text); };
  hooks.progress = [this](int percent) { ports_.ShowProgress(percent); };
  hooks.message = [this](const std::string& text) { dialogs_.ShowMessage(text); };
  hooks.processMessages = [this] { ports_.ProcessMessages(); };
  return hooks;
}

}  // namespace orvane
