#pragma once
// The Windows window's dialogs behind one interface, so tests can put doubles in their place:
// the save dialog, the folder browser and the message boxes. MakeSystemDialogs() gives the
// system's own.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class Win32Dialogs {
 public:
  virtual ~Win32Dialogs() = default;

  // Asks for the output file, proposing `proposed` (a bare name or a full path). Returns the
  // chosen full path, or nothing when the user cancelled. Throws Error when the dialog itself
  // fails.
  virtual std::optional<std::filesystem::path> AskSaveFile(
      HWND owner, const std::filesystem::path& proposed) = 0;

  // Lets the user pick an existing folder of the file system, starting at the process's current
  // directory. Returns its full path, or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> ChooseDirectory(HWND owner) = 0;

  // A modal box with `text` (UTF-8) and an OK button; returns when it is closed.
  virtual void ShowMessage(HWND owner, const std::string& text) = 0;
  // The same with an error icon.
  virtual void ShowError(HWND owner, const std::string& text) = 0;
};

// The system's dialogs:
// - save: GetSaveFileNameW with the one filter "Mulpatcher VD file" (*.vd), default extension
//   "vd", the system's own title, and no question before an existing file is overwritten;
// - folder: SHBrowseForFolderW for file-system folders only, without a new-folder button or an
//   edit field (needs COM initialised on the calling thread);
// - messages: MessageBoxW captioned with the application's title, MB_OK (and MB_ICONERROR).
std::unique_ptr<Win32Dialogs> MakeSystemDialogs();

}  // namespace orvane
