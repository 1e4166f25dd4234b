#pragma once
// The main window's dialogs, whatever its toolkit: the save dialog, the directory chooser and
// the message boxes. Each window toolkit implements them with its own dialogs (ui/qt/dialogs.h,
// ui/win32/dialogs.h); tests put doubles in their place. Texts are UTF-8.

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// Whether the save dialog asks before an existing file is replaced: the main window's does not
// (its "Convert" replaces the chosen file without a question); the viewer's "Save VD file..."
// asks, with the toolkit's usual question.
enum class OverwriteQuestion { kNone, kAsk };

class FormDialogs {
 public:
  virtual ~FormDialogs() = default;

  // Asks for the output file, proposing `proposed` (a bare name or a full path). Returns the
  // chosen full path, or nothing when the user cancelled. Throws Error when the dialog itself
  // cannot be shown.
  virtual std::optional<std::filesystem::path> AskSaveFile(
      const std::filesystem::path& proposed) = 0;

  // Lets the user choose an existing directory, starting at `start`. Returns the chosen
  // directory's path, or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> ChooseDirectory(
      const std::filesystem::path& start) = 0;

  // A modal box with `text` and an OK button, captioned with the application's title; returns
  // when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // The same with an error icon.
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace orvane
