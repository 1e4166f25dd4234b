#pragma once
// What a window does around a conversion run, whatever its toolkit: builds the run's hooks from
// the window's ports and dialogs, keeps the save dialog's last chosen file, shows a raised
// failure in the error box, and holds a close request taken during a run until the run has
// ended.

#include <filesystem>
#include <optional>
#include <string>

#include "conversion/anims.h"
#include "ui/core/dialogs.h"

namespace orvane {

// The window's controls as a conversion run sees them. A window toolkit implements these with
// its controls; tests implement them with doubles.
class WindowPorts {
 public:
  virtual ~WindowPorts() = default;

  // The text the type selector's field shows now (UTF-8).
  virtual std::string SelectorText() = 0;
  // The source directory text, as typed or chosen (UTF-8).
  virtual std::string DirectoryText() = 0;
  // Replaces the status box's text.
  virtual void ShowStatus(const std::string& text) = 0;
  // Sets the progress bar (0..100) and repaints it at once.
  virtual void ShowProgress(int percent) = 0;
  // Lets the window handle its waiting messages (repaint, input) and returns.
  virtual void ProcessMessages() = 0;
  // Closes the window (ending the program when it is the last one).
  virtual void CloseWindow() = 0;
};

// The "Convert" button and the close request of one window.
class RunController {
 public:
  // REQUIRES: `ports` and `dialogs` outlive the controller.
  RunController(WindowPorts& ports, FormDialogs& dialogs) : ports_(ports), dialogs_(dialogs) {}
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // The "Convert" click: one conversion run through the ports and dialogs. A click taken while
  // a run is under way does nothing and returns kAlreadyRunning. A failure raised during the
  // run (orvane::Error, any std::exception, memory exhausted) ends it and is shown in the error
  // box with ErrorBoxText; the result is then nothing. When the window was asked to close
  // during the run, it is closed once the run has ended.
  std::optional<RunOutcome> Convert();

  // A request to close the window. True: the window may close now. False: a run is under way;
  // the request is kept and the window is closed through CloseWindow when the run ends.
  bool MayClose();

  bool Running() const { return gate_.Busy(); }

 private:
  std::optional<RunOutcome> RunShowingFailures();
  std::optional<std::filesystem::path> AskOutputFile();
  RunHooks Hooks();

  WindowPorts& ports_;
  FormDialogs& dialogs_;
  RunGate gate_;
  // The file chosen in the last confirmed save dialog, proposed at the next conversion.
  std::optional<std::filesystem::path> lastChosenFile_;
  bool closeRequested_ = false;
};

}  // namespace orvane
