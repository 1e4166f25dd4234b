#pragma once
// The viewer's dialogs on Windows behind one interface, so tests can put doubles in their
// place: the folder for Export, the VD files to open and to save, the unsaved-changes questions
// and the message boxes. MakeSystemViewerDialogs() gives the system's own.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvane::win32 {

enum class Answer { kYes, kNo, kCancel };

class ViewerDialogs {
 public:
  virtual ~ViewerDialogs() = default;

  // An existing folder for Export, or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> ChooseExportFolder(HWND owner) = 0;
  // A VD file to open (filter kOpenVdFilter), or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> ChooseVdFile(HWND owner) = 0;
  // A VD file to write, `proposed` first (the main window's save dialog), or nothing when the
  // user cancelled.
  virtual std::optional<std::filesystem::path> ChooseSaveVdFile(
      HWND owner, const std::filesystem::path& proposed) = 0;
  // `question` (UTF-8) with Yes, No and (when `withCancel`) Cancel.
  virtual Answer Ask(HWND owner, const std::string& question, bool withCancel) = 0;
  // A modal box with `text` (UTF-8) and OK; ShowError adds the error icon.
  virtual void ShowMessage(HWND owner, const std::string& text) = 0;
  virtual void ShowError(HWND owner, const std::string& text) = 0;
};

// The system's: SHBrowseForFolderW (file-system folders; needs COM on the thread),
// GetOpenFileNameW, the main window's GetSaveFileNameW (ui/win32/dialogs.h), and MessageBoxW
// (MB_YESNOCANCEL or MB_YESNO with a question icon; MB_OK) captioned with the application's
// title.
std::unique_ptr<ViewerDialogs> MakeSystemViewerDialogs();

}  // namespace orvane::win32
