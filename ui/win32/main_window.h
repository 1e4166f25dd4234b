#pragma once
// The main window on Windows, written on the Win32 API: the source directory, the animation
// type, "Convert", status and progress. Its controls come from the shared design table
// (ui/core/form_design.h) and what its buttons do is the core's (ui/core/run_controller.h,
// ui/core/source_directory.h), as for the Qt window on Linux; this class creates the Win32
// controls and binds them to the core.

#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "ui/core/dialogs.h"
#include "ui/core/form_design.h"
#include "ui/core/run_controller.h"
#include "ui/win32/form_scale.h"

namespace orvane {

class TForm1 {
 public:
  // Creates the window, hidden, with its controls and `dialogs` (null: the system's own). When
  // `endsApplication` is true, destroying the window ends the thread's message loop (WM_QUIT).
  // Throws Error when the system refuses to create a window.
  explicit TForm1(std::unique_ptr<FormDialogs> dialogs = nullptr, bool endsApplication = true);
  // Destroys the window if it still exists.
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Shows the window (a ShowWindow command such as SW_SHOWNORMAL).
  void Show(int showCommand);

  // The window, or null once it has been destroyed.
  HWND Handle() const { return handle_; }
  // A control of the design table, or null once the window has been destroyed.
  HWND Control(design::ControlId id) const { return controls_[static_cast<std::size_t>(id)]; }
  const win32::FormScale& Scale() const { return scale_; }

  // "Convert": one conversion run with this window's status, progress and dialogs. Ignored
  // while a run is under way; a failure of the run is shown in the error box.
  void Button1Click();
  // "...": the folder browser, starting at the process's current directory; a confirmed choice
  // replaces PathEdit's text with the folder's full path.
  void Button2Click();

  // Lets the window's keyboard navigation (Tab between controls) act on `message`; true when
  // it did, and the message must not be dispatched.
  bool TranslateDialogKeys(MSG& message);
  // Keyboard shortcuts of the window (their WM_COMMAND goes to the window); null for none.
  // REQUIRES: `table` stays valid while it is set.
  void SetShortcuts(HACCEL table) { shortcuts_ = table; }

 private:
  class RunView;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  HWND CreateControl(const design::ControlDesign& control);
  void FitSelectorHeight(HWND combo, int designHeight);
  void OnCommand(int id, int notification);
  void CompleteSelectorText();
  void WatchSelectorField(HWND combo);
  static LRESULT CALLBACK SelectorFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR form);

  std::unique_ptr<FormDialogs> dialogs_;
  std::unique_ptr<RunView> runView_;
  std::unique_ptr<RunController> runController_;
  bool endsApplication_;
  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  win32::FormScale scale_;
  std::array<HWND, design::kControls.size()> controls_{};
  bool selectorTyped_ = false;  // the selector field's last change came from a typed character
  bool completing_ = false;     // the selector's text is being completed
  HACCEL shortcuts_ = nullptr;
};

// Handles the thread's waiting messages (repaint, input) and returns, letting `form`'s keyboard
// navigation act on them. A WM_QUIT taken here is posted again for the main loop.
void ProcessWaitingMessages(TForm1& form);

// Runs the thread's message loop until WM_QUIT and returns its exit code.
int RunMessageLoop(TForm1& form);

}  // namespace orvane
